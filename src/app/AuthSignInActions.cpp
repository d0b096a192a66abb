/*
 * Passes the sign-in screen's calls on to the session service or the browser sign-in and keeps no
 * state of its own. The error text lives in the session service alone, so both ways of signing in
 * share one message.
 */
#include "app/AuthSignInActions.h"

#include "session/AuthService.h"
#include "session/BrowserSignIn.h"

namespace quorvane {

AuthSignInActions::AuthSignInActions(AuthService& auth, BrowserSignIn& browser, QObject* parent)
    : SignInActions(parent), m_auth(auth), m_browser(browser)
{
    connect(&m_auth, &AuthService::errorChanged, this, &SignInActions::errorChanged);
}

QCoro::Task<bool> AuthSignInActions::quickAuth(QString email)
{
    // Returns the service's own task, with the text moved into it, so nothing here has to stay
    // alive while the caller waits.
    return m_auth.quickAuth(std::move(email));
}

QCoro::Task<> AuthSignInActions::sendCode(QString email)
{
    return m_auth.sendCode(std::move(email));
}

QCoro::Task<> AuthSignInActions::verifyCode(QString email, QString code)
{
    return m_auth.verifyCode(std::move(email), std::move(code));
}

QCoro::Task<> AuthSignInActions::resendCode(QString email)
{
    return m_auth.resendCode(std::move(email));
}

void AuthSignInActions::signInWithGoogle()
{
    m_browser.signInWithGoogle();
}

void AuthSignInActions::signInWithApple()
{
    m_browser.signInWithApple();
}

QString AuthSignInActions::error() const
{
    return m_auth.error();
}

void AuthSignInActions::setError(const QString& text)
{
    m_auth.setError(text);
}

} // namespace quorvane
