#pragma once

#include <QString>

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

} // namespace quorvane
