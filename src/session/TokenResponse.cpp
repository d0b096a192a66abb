#include "session/TokenResponse.h"

#include "session/HttpExchange.h"

#include <QJsonObject>

#include <cmath>

namespace quorvane {

std::optional<TokenResponse> TokenResponse::decode(const QByteArray& body)
{
    const std::optional<QJsonObject> parsed = jsonObjectOf(body);
    if (!parsed)
        return std::nullopt;
    const QJsonObject object = *parsed;

    const QJsonValue idToken = object.value(QStringLiteral("id_token"));
    const QJsonValue accessToken = object.value(QStringLiteral("access_token"));
    const QJsonValue refreshToken = object.value(QStringLiteral("refresh_token"));
    const QJsonValue tokenType = object.value(QStringLiteral("token_type"));
    const QJsonValue expiresIn = object.value(QStringLiteral("expires_in"));
    if (!idToken.isString() || !accessToken.isString() || !tokenType.isString())
        return std::nullopt;
    if (!refreshToken.isUndefined() && !refreshToken.isNull() && !refreshToken.isString())
        return std::nullopt;
    // A signed 64-bit integer: a fraction or a value out of range does not decode.
    if (!expiresIn.isDouble())
        return std::nullopt;
    const double seconds = expiresIn.toDouble();
    if (std::floor(seconds) != seconds || std::fabs(seconds) > 9.0e15)
        return std::nullopt;

    TokenResponse response;
    response.id_token = idToken.toString();
    response.access_token = accessToken.toString();
    if (refreshToken.isString())
        response.refresh_token = refreshToken.toString();
    response.token_type = tokenType.toString();
    response.expires_in = qint64(seconds);
    return response;
}

} // namespace quorvane
