#pragma once

// The texts that a feed job card and an auto-apply application row show alike, so that the two
// lists can never drift apart: how old an entry is, and the letter of a missing company logo.

#include <QDateTime>
#include <QString>

namespace quorvane {

// Age from `since` to `now` as "now", "5m", "3h", "6d", or, once it is a week or more old, the
// date of `since` as "MMM d" in the current locale and local time.
QString relativeAge(const QDateTime& since, const QDateTime& now);

// The logo placeholder's letter: the company's first user-perceived character, upper-cased;
// empty for an empty name.
QString companyInitial(const QString& company);

} // namespace quorvane
