#include "session/TokenClaims.h"

#include "session/HttpExchange.h"

#include <QStringList>

namespace quorvane {

std::optional<QJsonObject> decodeJWTPayload(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    QString payload = parts.at(1);
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (payload.size() % 4 != 0)
        payload.append(QLatin1Char('='));
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        payload.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return jsonObjectOf(*decoded);
}

std::optional<QString> textClaim(const std::optional<QJsonObject>& payload, const QString& name,
                                 bool nonEmpty)
{
    if (!payload)
        return std::nullopt;
    const QJsonValue value = payload->value(name);
    if (!value.isString())
        return std::nullopt;
    if (nonEmpty && value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

std::optional<double> numericClaim(const std::optional<QJsonObject>& payload, const QString& name)
{
    if (!payload)
        return std::nullopt;
    const QJsonValue value = payload->value(name);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<QString> emailClaim(const QString& token)
{
    return textClaim(decodeJWTPayload(token), QStringLiteral("email"), true);
}

} // namespace quorvane
