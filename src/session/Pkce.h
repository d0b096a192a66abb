#pragma once

// Proof Key for Code Exchange (RFC 7636, method S256) and the OAuth "state" of the browser
// sign-in through the hosted sign-in pages.

#include <QByteArray>
#include <QString>

namespace quorvane::pkce {

// Base64url without padding ("+" as "-", "/" as "_", no "=").
QString base64Url(const QByteArray& bytes);

// 48 bytes from the system's secure random generator: 64 characters.
QString makeVerifier();

// base64url(SHA-256(UTF-8 of `verifier`)): 43 characters.
QString challenge(const QString& verifier);

// 32 bytes from the system's secure random generator: 43 characters. Sent with the
// authorization request and expected back unchanged in the callback.
QString makeState();

} // namespace quorvane::pkce
