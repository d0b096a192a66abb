#pragma once

// The words of an apply, in one place for every reader: the feed's own applies
// (NotificationViewModel and its ApplyTracker), the job card's pills (JobCardRules) and the
// queued-apply tracker (ApplyStatusViewModel). Statuses are compared exactly, case and all.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane::applyvocabulary {

// The statuses that mean the application was submitted (the list in a fixed order).
const QStringList& submittedStatusList();
const QSet<QString>& submittedStatuses();
bool isSubmitted(const QString& status);

// The badge of a status that ends an apply without a submission ("FAILED", "EXPIRED",
// "SKIPPED"); none for any other status.
std::optional<QString> outcomeBadge(const QString& status);

// An apply with this status has ended: submitted, or ended with a badge.
bool endsApply(const QString& status);

// Step key -> progress text, for the steps the service reports while it applies.
const QHash<QString, QString>& stepLabels();

// The statuses that end the queued-apply tracker's following of a job: every status that ends
// an apply, and "applied" and "OK", which the batch status endpoint also answers for an apply
// that is done. The tracker has no deadline, so a status missing here would keep it polling.
const QStringList& trackerTerminalStatuses();

} // namespace quorvane::applyvocabulary
