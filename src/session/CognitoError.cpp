/*
 * Turns failures into text for logs and picks a CognitoError out of a stored exception.
 * cognitoErrorName() and UrlLoadingError::text() each name one type, and errorText() rethrows what
 * it is given and hands it to whichever of them fits.
 */
#include "session/CognitoError.h"
#include "session/UrlLoadingError.h"

#include <QMetaEnum>

namespace quorvane {

QString cognitoErrorName(CognitoError error)
{
    // There is no default case, so a compiler that checks enum switches can point out a new
    // enumerator; the return after the switch serves values outside the enum.
    switch (error) {
    case CognitoError::userNotFound:
        return QStringLiteral("userNotFound");
    case CognitoError::userNotConfirmed:
        return QStringLiteral("userNotConfirmed");
    case CognitoError::notAuthorized:
        return QStringLiteral("notAuthorized");
    case CognitoError::authenticationFailed:
        return QStringLiteral("authenticationFailed");
    case CognitoError::tokenExchangeFailed:
        return QStringLiteral("tokenExchangeFailed");
    case CognitoError::requestFailed:
        return QStringLiteral("requestFailed");
    case CognitoError::networkError:
        return QStringLiteral("networkError");
    case CognitoError::rateLimited:
        return QStringLiteral("rateLimited");
    }
    return QStringLiteral("unknown");
}

std::optional<CognitoError> cognitoErrorOf(std::exception_ptr error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it is turned away first.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (CognitoError e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

QString UrlLoadingError::text() const
{
    // Tested before the code, which may be a general one that says nothing of the size limit.
    if (replyTooLarge)
        return QStringLiteral("ReplyTooLarge");
    // valueToKey() gives null for a number without an enumerator; 12345 would read
    // "NetworkError(12345)".
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return name ? QString::fromLatin1(name) : QStringLiteral("NetworkError(%1)").arg(int(code));
}

QString errorText(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("unknown error");
    // CognitoError is a plain enum and not a std::exception, so without its own handler it would
    // end as "unknown error".
    try {
        std::rethrow_exception(error);
    } catch (CognitoError e) {
        return cognitoErrorName(e);
    } catch (const UrlLoadingError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace quorvane
