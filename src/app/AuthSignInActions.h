#pragma once

#include "app/SignInActions.h"

namespace quorvane {

class AuthService;
class BrowserSignIn;

// The sign-in screen's actions on the real session: the e-mail code flow and the error text of
// AuthService, the two browser sign-ins of BrowserSignIn. Both must outlive the adapter.
class AuthSignInActions final : public SignInActions {
    Q_OBJECT
public:
    AuthSignInActions(AuthService& auth, BrowserSignIn& browser, QObject* parent = nullptr);

    QCoro::Task<bool> quickAuth(QString email) override;
    QCoro::Task<> sendCode(QString email) override;
    QCoro::Task<> verifyCode(QString email, QString code) override;
    QCoro::Task<> resendCode(QString email) override;
    void signInWithGoogle() override;
    void signInWithApple() override;

    QString error() const override;
    void setError(const QString& text) override;

private:
    AuthService& m_auth;
    BrowserSignIn& m_browser;
};

} // namespace quorvane
