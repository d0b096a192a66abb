#pragma once

#include "api/Application.h"

#include <QDateTime>

#include <optional>

namespace quorvane::test {

// An application with the required fields; the rest as given.
inline Application makeApplication(qint64 id, const QString& status,
                                   std::optional<QString> stage = std::nullopt,
                                   std::optional<bool> closed = std::nullopt,
                                   std::optional<bool> ineligible = std::nullopt)
{
    Application a;
    a.id = id;
    a.jobId = 1000 + id;
    a.status = status;
    a.jobTitle = QStringLiteral("Engineer");
    a.companyName = QStringLiteral("Acme");
    a.createdAt = QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
    a.pipelineStage = std::move(stage);
    a.isClosed = closed;
    a.isIneligible = ineligible;
    return a;
}

} // namespace quorvane::test
