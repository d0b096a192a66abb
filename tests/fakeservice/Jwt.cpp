#include "fakeservice/Jwt.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>

namespace quorvane::test {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray encodeSegment(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64(kBase64Url);
}

} // namespace

QString mintJwt(const QJsonObject& claims)
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("none")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QByteArray signature = QByteArrayLiteral("unsigned").toBase64(kBase64Url);
    return QString::fromLatin1(encodeSegment(header) + '.' + encodeSegment(claims) + '.' +
                               signature);
}

QJsonObject jwtClaims(const QString& token)
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1], QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return QJsonDocument::fromJson(*decoded).object();
}

} // namespace quorvane::test
