#pragma once

#include <QJsonObject>
#include <QString>

namespace quorvane::test {

// An unsigned token in the JWT form: base64url({"alg":"none","typ":"JWT"}) "." base64url(claims)
// "." a placeholder signature. The client only reads the claims ("exp", "email", "sub", "iss"),
// so nothing needs to verify it.
QString mintJwt(const QJsonObject& claims);

// The claims of a token in that form; empty when it is not one.
QJsonObject jwtClaims(const QString& token);

} // namespace quorvane::test
