/*
 * Builds the PKCE and state strings by passing system random bytes, or a SHA-256 digest, through
 * one shared base64url encoder.
 */
#include "session/Pkce.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>

#include <cstring>

namespace quorvane::pkce {

namespace {

QByteArray secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // Whole 32-bit words; the last one may be cut.
    const int words = (count + 3) / 4;
    // Rounded up to hold every byte: 48 bytes need 12 words, while 5 would need 2, with 3 bytes
    // left uncopied.
    QList<quint32> buffer(words);
    QRandomGenerator::system()->fillRange(buffer.data(), buffer.size());
    std::memcpy(bytes.data(), buffer.constData(), size_t(count));
    return bytes;
}

} // namespace

QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString makeVerifier()
{
    return base64Url(secureRandomBytes(48));
}

QString challenge(const QString& verifier)
{
    // The 32-byte digest encodes to 44 characters including one "=", which is dropped.
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString makeState()
{
    return base64Url(secureRandomBytes(32));
}

} // namespace quorvane::pkce
