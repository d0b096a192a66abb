/*
 * Reads an id out of a QVariant by its stored type first, so that a value is converted only where
 * the result is exact.
 */
#include "feed/ViewIds.h"

#include <limits>

namespace quorvane {

std::optional<qint64> idFromView(const QVariant& value)
{
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::QString: {
        // The whole text must be a decimal number in range: "42" gives 42, while "", "42a" and
        // "1.5" give none.
        const qint64 id = value.toString().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(id) : std::nullopt;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong id = value.toULongLong();
        // Values above 2^63-1 would turn negative in the cast below, so 2^63 already gives none.
        if (id > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(id);
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> idFromView(const QVariant& value, const QLoggingCategory& category,
                                 QLatin1StringView action)
{
    const std::optional<qint64> id = idFromView(value);
    if (!id) {
        // An invalid QVariant has no type name and is logged as "nothing".
        qCWarning(category).noquote()
            << QStringLiteral("%1 dropped: the view handed over %2, not an id as text")
                   .arg(action,
                        QString::fromLatin1(value.typeName() ? value.typeName() : "nothing"));
    }
    return id;
}

} // namespace quorvane
