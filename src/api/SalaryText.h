#pragma once

// Salary texts of jobs and applications. Amounts come from JSON numbers, so any double can show
// up; amounts beyond the 64-bit range are clamped to its ends instead of being cast (which would
// be undefined behaviour).

#include <QString>

#include <optional>

namespace quorvane {

// The whole part of `amount` (truncated toward zero), clamped to the 64-bit range; NaN gives 0.
qint64 truncateToInt64(double amount);

// The amount in whole thousands followed by "k": 120500 gives "120k", 999 gives "0k".
QString formatThousands(double amount);

// A job's salary: "Salary not listed" without a minimum, "USD 120k+" without a maximum,
// "EUR 120k - 150k" with both (in the order given). The currency defaults to "USD".
QString jobSalaryText(std::optional<double> salaryMin, std::optional<double> salaryMax,
                      const std::optional<QString>& salaryCurrency);

// An application's salary: a range only when both bounds are above 0 and the maximum is above
// the minimum, else the minimum with "+", else the maximum alone; absent when no bound is above 0.
std::optional<QString> applicationSalaryText(std::optional<double> salaryMin,
                                             std::optional<double> salaryMax,
                                             const std::optional<QString>& salaryCurrency);

} // namespace quorvane
