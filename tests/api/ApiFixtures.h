#pragma once

#include <QJsonObject>

namespace quorvane::test {

// A feed reply with a complete job first and a job with only its required keys second.
QJsonObject feedReply();
// Two resumes: one complete, one without "resume_source".
QJsonObject resumesReply();
// Two applications: one with every key, one with only the required ones; "total" 120.
QJsonObject applicationsReply();
// Statistics with every bucket and four days of activity.
QJsonObject statsReply();

} // namespace quorvane::test
