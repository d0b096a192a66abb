/*
 * Parses internet date-time texts into UTC QDateTime values and converts dates to and from seconds
 * relative to a reference date. The public parsers all end in parse(), which checks shape, then
 * field ranges, and only then does the arithmetic through daysFromCivil(). The same day count
 * supplies the bounds for numeric dates. Bad input gives an empty optional throughout.
 */
#include "api/DateParsing.h"

#include <cmath>

namespace quorvane {

namespace {

// There is no "optional" choice; parseISODate() gets that effect by trying both.
enum class Fraction { required, forbidden };

// QChar::isDigit() would also accept digits of other scripts, for which subtracting '0' gives a
// wrong value.
bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Reads exactly `count` ASCII digits at `pos`.
bool readDigits(QStringView text, qsizetype pos, int count, int& out)
{
    if (pos + count > text.size())
        return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (!isAsciiDigit(c))
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    // Written only on success, so a failed read leaves the caller's variable as it was.
    out = value;
    return true;
}

// 2000 is a leap year, 1900 is not.
bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be known to be 1 to 12, since it indexes the table; parse() tests it
// first in the same condition.
int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given proleptic Gregorian date.
qint64 daysFromCivil(int year, int month, int day)
{
    // Years are counted from March, which puts the leap day at the very end; January and February
    // belong to the year before.
    const qint64 y = month <= 2 ? year - 1 : year;
    // Rounds down for negative years too: January of year 0 has y = -1, giving era -1 and
    // yearOfEra 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // A 400-year era has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For
    // 2001-01-01: era 5, dayOfEra 306, so 730485 + 306 - 719468 = 11323.
    return era * 146097 + dayOfEra - 719468;
}

std::optional<QDateTime> parse(QStringView text, Fraction fraction)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // "YYYY-MM-DDTHH:MM:SS" is 19 characters; the zone needs at least one more.
    if (text.size() < 20)
        return std::nullopt;
    if (!readDigits(text, 0, 4, year) || text[4] != u'-' || !readDigits(text, 5, 2, month) ||
        text[7] != u'-' || !readDigits(text, 8, 2, day))
        return std::nullopt;
    if (text[10] != u'T' && text[10] != u't')
        return std::nullopt;
    if (!readDigits(text, 11, 2, hour) || text[13] != u':' || !readDigits(text, 14, 2, minute) ||
        text[16] != u':' || !readDigits(text, 17, 2, second))
        return std::nullopt;

    qsizetype pos = 19;
    int msec = 0;
    // Position 19 exists because of the length check at the top.
    if (text[pos] == u'.') {
        if (fraction == Fraction::forbidden)
            return std::nullopt;
        const qsizetype start = ++pos;
        while (pos < text.size() && isAsciiDigit(text[pos])) {
            // Digits past the third are read but dropped, so ".1239" gives 123 ms without
            // rounding.
            if (pos - start < 3)
                msec = msec * 10 + (text[pos].unicode() - u'0');
            ++pos;
        }
        const qsizetype count = pos - start;
        if (count == 0)
            return std::nullopt;
        // Scales short fractions to milliseconds: ".5" becomes 500.
        for (qsizetype i = count; i < 3; ++i)
            msec *= 10;
    } else if (fraction == Fraction::required) {
        return std::nullopt;
    }

    // The fraction may have used up the text, leaving no zone to read.
    if (pos >= text.size())
        return std::nullopt;
    int offsetMinutes = 0;
    const QChar zone = text[pos];
    if (zone == u'Z' || zone == u'z') {
        ++pos;
    } else if (zone == u'+' || zone == u'-') {
        int offsetHour = 0, offsetMinute = 0;
        // The length test must precede text[pos + 3], which would otherwise index past the end.
        if (!readDigits(text, pos + 1, 2, offsetHour) || pos + 3 >= text.size() ||
            text[pos + 3] != u':' || !readDigits(text, pos + 4, 2, offsetMinute))
            return std::nullopt;
        if (offsetHour > 23 || offsetMinute > 59)
            return std::nullopt;
        offsetMinutes = (offsetHour * 60 + offsetMinute) * (zone == u'-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    // Refuses trailing text after the zone.
    if (pos != text.size())
        return std::nullopt;

    // A leap second (:60) has no QDateTime form; it is refused rather than shifted.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;

    // The offset is subtracted to reach UTC: 12:00:00+05:30 has offset 330 and becomes 06:30:00.
    const qint64 seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                           second - qint64(offsetMinutes) * 60;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + msec, Qt::UTC);
}

} // namespace

std::optional<QDateTime> parseInternetDateTimeWithFractionalSeconds(QStringView text)
{
    return parse(text, Fraction::required);
}

std::optional<QDateTime> parseInternetDateTime(QStringView text)
{
    return parse(text, Fraction::forbidden);
}

std::optional<QDateTime> parseISODate(QStringView text)
{
    if (auto withFraction = parseInternetDateTimeWithFractionalSeconds(text))
        return withFraction;
    return parseInternetDateTime(text);
}

// Absent and unparsable text both give an empty result, so callers can't tell them apart.
std::optional<QDateTime> parseOptionalISODate(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return parseISODate(*text);
}

// Milliseconds survive as the fraction: 1500 ms after the reference date gives 1.5.
double secondsSinceReferenceDate(const QDateTime& dateTime)
{
    return double(dateTime.toMSecsSinceEpoch() - referenceDateMSecsSinceEpoch) / 1000.0;
}

std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds)
{
    // Every instant a date-time text can name: years 0000 to 9999, shifted by up to a day by
    // the zone offset. The bounds also keep the conversion to milliseconds below from
    // overflowing.
    static const double earliest =
        double((daysFromCivil(0, 1, 1) - 1) * 86400) - double(referenceDateMSecsSinceEpoch / 1000);
    static const double latest = double((daysFromCivil(10000, 1, 1) + 1) * 86400) -
                                 double(referenceDateMSecsSinceEpoch / 1000);
    // The finiteness test is needed because NaN compares false with both bounds and would pass
    // them.
    if (!std::isfinite(seconds) || seconds < earliest || seconds >= latest)
        return std::nullopt;
    // Rounds instead of truncating, as the product can land just below the whole millisecond that
    // was stored.
    const qint64 msecs = std::llround(seconds * 1000.0) + referenceDateMSecsSinceEpoch;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

} // namespace quorvane
