/*
 * Turns optional salary bounds into short texts in thousands, with a currency in front. Both
 * public formatters get the currency from one helper and convert doubles through truncateToInt64,
 * but they treat bounds differently: the job text prints whatever minimum it is given, while the
 * application text ignores bounds that are not above 0.
 */
#include "api/SalaryText.h"

#include <QStringBuilder>

#include <cmath>
#include <limits>

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr double twoToThe63 = 9223372036854775808.0;

QString currencyOrDefault(const std::optional<QString>& currency)
{
    return currency ? *currency : u"USD"_s;
}

} // namespace

qint64 truncateToInt64(double amount)
{
    if (std::isnan(amount))
        return 0;
    // The largest qint64, 2^63 - 1, has no exact double, so the test is against 2^63 itself and
    // must include equality.
    if (amount >= twoToThe63)
        return std::numeric_limits<qint64>::max();
    // -2^63 itself is representable; anything below it is not.
    if (amount < -twoToThe63)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(amount);
}

QString formatThousands(double amount)
{
    return QString::number(truncateToInt64(amount / 1000.0)) % u'k';
}

QString jobSalaryText(std::optional<double> salaryMin, std::optional<double> salaryMax,
                      const std::optional<QString>& salaryCurrency)
{
    if (!salaryMin)
        return u"Salary not listed"_s;
    const QString currency = currencyOrDefault(salaryCurrency);
    // Clamps first and divides afterwards, the reverse of formatThousands. The two agree within
    // the 64-bit range, but for 1e20 this gives 9223372036854775 and formatThousands gives
    // 100000000000000000.
    const QString low = QString::number(truncateToInt64(*salaryMin) / 1000);
    if (!salaryMax)
        return currency % u' ' % low % u"k+";
    const QString high = QString::number(truncateToInt64(*salaryMax) / 1000);
    return currency % u' ' % low % u"k - " % high % u'k';
}

std::optional<QString> applicationSalaryText(std::optional<double> salaryMin,
                                             std::optional<double> salaryMax,
                                             const std::optional<QString>& salaryCurrency)
{
    const QString currency = currencyOrDefault(salaryCurrency);
    if (salaryMin) {
        const double low = *salaryMin;
        // Comparisons with NaN are false, so a NaN bound falls through like a missing one. A
        // minimum of 100000 with a maximum of 90000 fails here and becomes "USD 100k+" below.
        if (salaryMax && low > 0 && *salaryMax > 0 && *salaryMax > low)
            return currency % u' ' % formatThousands(low) % u" - " % formatThousands(*salaryMax);
        if (low > 0)
            return currency % u' ' % formatThousands(low) % u'+';
    }
    // Reached when the minimum is absent or not above 0: 0 and 90000 give "USD 90k", with no sign
    // that it is an upper bound.
    if (salaryMax && *salaryMax > 0)
        return currency % u' ' % formatThousands(*salaryMax);
    return std::nullopt;
}

} // namespace quorvane
