#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvane {

// The OAuth2 token endpoint's reply (the authorization-code exchange decodes it).
struct TokenResponse {
    QString id_token;
    QString access_token;
    std::optional<QString> refresh_token; // absent or null
    QString token_type;
    qint64 expires_in = 0;

    // None when the body is not a JSON object, or a required key is missing or of another type.
    // Unknown keys are ignored.
    static std::optional<TokenResponse> decode(const QByteArray& body);
};

} // namespace quorvane
