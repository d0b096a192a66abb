#pragma once

#include "api/APIResponses.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

enum class ApplicationBadgeState { applied, failed, ineligible, rejected, interview, offer };

// One application the service submitted on the user's behalf. Optional fields stay optional:
// the derivations treat an absent truth value as false.
struct Application {
    qint64 id = 0;
    qint64 jobId = 0;
    QString status{};
    QString jobTitle{};
    QString companyName{};
    std::optional<QString> companyLogoUrl{};
    std::optional<QString> jobUrl{};
    std::optional<double> salaryMin{};
    std::optional<double> salaryMax{};
    std::optional<QString> salaryCurrency{};
    std::optional<QDateTime> submittedAt{};
    QDateTime createdAt{};
    std::optional<bool> isClosed{};
    std::optional<QString> pipelineStage{};
    std::optional<bool> isIneligible{};

    // Never fails: an unparsable "submitted_at" gives no date, an unparsable "created_at" gives
    // `conversionTime`.
    static Application fromAPIApplication(const APIApplication& apiApplication,
                                          const QDateTime& conversionTime);
    static Application fromAPIApplication(const APIApplication& apiApplication);

    ApplicationBadgeState badgeState() const;
    std::optional<QString> salaryText() const;

    // The cached form: camelCase keys, dates as seconds since 2001-01-01 00:00:00 UTC, absent
    // optional fields left out. Reading needs id, jobId, status, jobTitle, companyName and
    // createdAt and throws DecodingError otherwise.
    QJsonObject toJson() const;
    static Application fromJson(const QJsonObject& object);
    static Application decode(const JsonReader& r);

    bool operator==(const Application&) const = default;
};

QJsonArray applicationsToJson(const QList<Application>& applications);
// All or nothing: one element that does not read fails the whole list.
QList<Application> applicationsFromJson(const QJsonArray& array);
QByteArray encodeApplications(const QList<Application>& applications);
QList<Application> decodeApplications(const QByteArray& bytes);

// One page of the application list.
struct ApplicationListPage {
    QList<Application> applications;
    qint64 total = 0;

    static ApplicationListPage fromResponse(const ApplicationsResponse& response,
                                            const QDateTime& conversionTime);
};

} // namespace quorvane
