#pragma once

// Ids as the feed's views hand them to C++. A QML number is a double, and the engine turns a
// double into a 64-bit integer by rounding (2^53-1 arrives as 2^53), so the views carry every
// id as its decimal text and C++ reads it back here. Integers that the engine kept as integers
// (and C++ callers' own) are exact and taken as they are; a double is never taken.

#include <QLatin1StringView>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>

#include <optional>

namespace quorvane {

// The id in `value`: decimal text or an integer type; none for anything else.
std::optional<qint64> idFromView(const QVariant& value);

// The same, with a warning in `category` when `value` is no id, naming the action dropped.
std::optional<qint64> idFromView(const QVariant& value, const QLoggingCategory& category,
                                 QLatin1StringView action);

// The text a view carries for `id`.
inline QString viewIdText(qint64 id)
{
    return QString::number(id);
}

} // namespace quorvane
