#include "notifications/JobPush.h"

#include <QCborValue>
#include <QJsonValue>

#include <cmath>

namespace quorvane {

QString pushText(const QJsonObject& payload, const QString& key)
{
    const QJsonValue value = payload.value(key);
    return value.isString() ? value.toString() : QString();
}

bool hasPushText(const QJsonObject& payload, const QString& key)
{
    return payload.value(key).isString();
}

std::optional<qint64> pushInteger(const QJsonObject& payload, const QString& key)
{
    // The JSON parser keeps an integral literal as an exact 64-bit integer: ids of the whole
    // 64-bit range arrive whole and are taken as they are.
    const QCborValue value = QCborValue::fromJsonValue(payload.value(key));
    if (value.isInteger())
        return value.toInteger();
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Doubles hold every integer up to 2^53 exactly; beyond that (or with a fraction) it is not
    // an identifier the service sent.
    if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

} // namespace quorvane
