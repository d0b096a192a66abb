#pragma once

// What the session reads of a JSON Web Token (ID and access tokens): its payload and single
// claims. Nothing here checks a signature; a claim that is absent or of another type reads as
// none.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quorvane {

// The JSON payload of a three-part JWT (signature not checked); none otherwise.
std::optional<QJsonObject> decodeJWTPayload(const QString& token);

// A text claim; empty text counts as absent where `nonEmpty` is set.
std::optional<QString> textClaim(const std::optional<QJsonObject>& payload, const QString& name,
                                 bool nonEmpty = false);
std::optional<double> numericClaim(const std::optional<QJsonObject>& payload, const QString& name);

// The token's "email" claim when it is a non-empty text.
std::optional<QString> emailClaim(const QString& token);

} // namespace quorvane
