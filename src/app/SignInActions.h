#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

namespace quorvane {

// What the sign-in screen asks of the session: the e-mail code flow, the two browser sign-ins
// and the session's error text, which the screen both shows and writes. The asynchronous calls
// fail by throwing what the session throws (a CognitoError, a UrlLoadingError, ...); the screen
// only tells CognitoError::notAuthorized and CognitoError::rateLimited apart from the rest.
class SignInActions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // true: the user is signed in without a code; false: a code must be sent.
    virtual QCoro::Task<bool> quickAuth(QString email) = 0;
    virtual QCoro::Task<> sendCode(QString email) = 0;
    // Signs the user in on success; a wrong code throws CognitoError::notAuthorized.
    virtual QCoro::Task<> verifyCode(QString email, QString code) = 0;
    virtual QCoro::Task<> resendCode(QString email) = 0;
    // Open the browser and return at once; the outcome arrives through the callback address.
    virtual void signInWithGoogle() = 0;
    virtual void signInWithApple() = 0;

    // Empty: no message.
    virtual QString error() const = 0;
    // An empty text clears the message.
    virtual void setError(const QString& text) = 0;

signals:
    void errorChanged();
};

} // namespace quorvane
