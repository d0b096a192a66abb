#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace quorvane {

// The one failure of every sign-in back end and of the token refresh. Thrown by value inside
// coroutine chains; no payloads. Its text form (log lines) is the case name.
enum class CognitoError {
    userNotFound,
    userNotConfirmed,
    notAuthorized,
    authenticationFailed,
    tokenExchangeFailed,
    requestFailed,
    networkError,
    rateLimited,
};

QString cognitoErrorName(CognitoError error);

// The CognitoError that `error` holds; none for any other failure (or none at all).
std::optional<CognitoError> cognitoErrorOf(std::exception_ptr error);

} // namespace quorvane
