#pragma once

// Date-times as the service writes them: the internet form of ISO 8601 (RFC 3339), a full date,
// "T", a full time and a zone, e.g. 2024-05-01T12:34:56.789Z or 2024-05-01T12:34:56+02:00.
// QDateTime::fromString(Qt::ISODate) is not used: it also takes a date alone, a time without
// zone (read as local time) and other forms that must not turn into a date here.

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace quorvane {

// Accepts only texts with fractional seconds (one or more digits; kept to the millisecond).
std::optional<QDateTime> parseInternetDateTimeWithFractionalSeconds(QStringView text);
// Accepts only texts without fractional seconds.
std::optional<QDateTime> parseInternetDateTime(QStringView text);

// The two-step reading of the app models: with fractional seconds first, then without. The
// result is in UTC; absent when neither form matches or a field is out of range.
std::optional<QDateTime> parseISODate(QStringView text);
// The same for an optional text: absent when the text is absent or does not parse.
std::optional<QDateTime> parseOptionalISODate(const std::optional<QString>& text);

// The cached form of a date: seconds (with fraction) since 2001-01-01 00:00:00 UTC.
inline constexpr qint64 referenceDateMSecsSinceEpoch = 978'307'200'000;
double secondsSinceReferenceDate(const QDateTime& dateTime);
// Absent for a value that is not finite or lies outside the instants a date-time text can name
// (years 0000 to 9999, give or take a day of zone offset).
std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds);

} // namespace quorvane
