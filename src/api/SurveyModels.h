#pragma once

// The in-app survey: whether to ask, the answer sent, and the service's reply to it. Each type
// reads strictly from JSON (see JsonRead.h) and writes its members in field order.

#include "api/JsonRead.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvane {

struct SurveyStatus {
    bool should_show = false;
    QString question{};
    qint64 attempt_number = 0;
    qint64 days_since_signup = 0;

    static SurveyStatus decode(const JsonReader& r);
    QByteArray toJson() const;
    bool operator==(const SurveyStatus&) const = default;
};

struct SurveySubmitRequest {
    QString answer{};
    std::optional<QString> feedback_text{}; // left out of the JSON when absent
    QString platform{};                     // the build's platform name

    static SurveySubmitRequest decode(const JsonReader& r);
    QByteArray toJson() const;
    bool operator==(const SurveySubmitRequest&) const = default;
};

struct SurveySubmitResponse {
    bool permanently_completed = false;

    static SurveySubmitResponse decode(const JsonReader& r);
    QByteArray toJson() const;
    bool operator==(const SurveySubmitResponse&) const = default;
};

} // namespace quorvane
