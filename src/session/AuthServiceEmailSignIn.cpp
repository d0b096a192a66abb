// AuthService: sign-in with an e-mail address and a one-time code, on each back end.
//
// Native and WorkOS use the service's own code endpoints under authBaseURL(). The user pool has
// no such thing, so a code is emulated with a random temporary password: an existing user gets
// the forgotten-password code, which then resets the password to the temporary one; a new user
// is signed up with it and the code confirms the sign-up. Either way the user then signs in with
// the temporary password.
//
// Log lines name the address and the outcome, never a code, a password or a token.

#include "session/AuthService.h"

#include "platform/Logging.h"
#include "session/CognitoAuthClient.h"
#include "session/HttpExchange.h"
#include "session/UniformIndex.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

namespace quorvane {

namespace {

const QString invalidCodeText = QStringLiteral("Invalid verification code, please try again.");
const QString noAccountText = QStringLiteral("No account found with this email.");

// 26 + 26 + 10 + 8 symbols the provider's password policy accepts.
constexpr char passwordAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*";
constexpr quint64 passwordAlphabetSize = sizeof(passwordAlphabet) - 1;
static_assert(passwordAlphabetSize == 70);
constexpr int passwordRandomLength = 20;
// One of each class the policy demands, whatever the random part drew.
constexpr char passwordSuffix[] = "Aa1!";

// Spaces, tabs and the other space separators; line breaks are not among them.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

std::optional<QString> textValue(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A quick sign-in's 200 reply: the reply object when the sign-in is granted, none when a code
// must be sent. Without a boolean "requires_otp": requestFailed.
std::optional<QJsonObject> grantedQuickAuth(const QByteArray& body)
{
    const std::optional<QJsonObject> object = jsonObjectOf(body);
    if (!object || !object->value(QStringLiteral("requires_otp")).isBool())
        throw CognitoError::requestFailed;
    if (object->value(QStringLiteral("requires_otp")).toBool())
        return std::nullopt;
    return object;
}

// What the code request and the code verification have in common: 429 is rateLimited, and a
// reason for the user, whatever the status (a 200 included), goes into `error` and fails the call.
void checkCodeReply(AuthService& auth, const HttpReply& reply)
{
    if (reply.status == 429)
        throw CognitoError::rateLimited;
    if (const std::optional<QString> text = auth.serverErrorText(reply.status, reply.body)) {
        auth.setError(*text);
        throw CognitoError::authenticationFailed;
    }
}

} // namespace

// --- Helpers

QString AuthService::temporaryAddressText()
{
    return QStringLiteral("Temporary email addresses can't be used to create a Quorvane account. "
                          "Please use an email you'll keep, since employers' replies and your "
                          "sign-in codes go there.");
}

QString AuthService::deactivatedAccountText(const QString& supportEmail)
{
    return QStringLiteral("This Quorvane account has been deactivated. Email ") + supportEmail +
           QStringLiteral(" for help.");
}

QString AuthService::confirmedRequestNewCodeText()
{
    return QStringLiteral("Your email is confirmed, but this code can't finish signing you in. "
                          "Request a new code to sign in.");
}

QString AuthService::normalizedEmail(const QString& email)
{
    const QString lower = email.toLower();
    qsizetype begin = 0;
    qsizetype end = lower.size();
    while (begin < end && isBlank(lower.at(begin)))
        ++begin;
    while (end > begin && isBlank(lower.at(end - 1)))
        --end;
    return lower.mid(begin, end - begin);
}

QString AuthService::randomPassword()
{
    QString password;
    password.reserve(passwordRandomLength + int(sizeof(passwordSuffix) - 1));
    QRandomGenerator* generator = QRandomGenerator::system();
    for (int i = 0; i < passwordRandomLength; ++i) {
        const quint64 index =
            uniformIndex(passwordAlphabetSize, [generator] { return generator->generate64(); });
        password.append(QLatin1Char(passwordAlphabet[index]));
    }
    password.append(QLatin1String(passwordSuffix));
    return password;
}

std::optional<QString> AuthService::serverErrorText(int status, const QByteArray& body) const
{
    QString code;
    QString detail;
    if (const std::optional<QJsonObject> object = jsonObjectOf(body)) {
        code = textValue(*object, QStringLiteral("code")).value_or(QString());
        detail = textValue(*object, QStringLiteral("detail")).value_or(QString()).trimmed();
    }
    if (code == QLatin1String("disposable_email"))
        return detail.isEmpty() ? temporaryAddressText() : detail;
    if (!code.isEmpty() && !detail.isEmpty())
        return detail;
    if (status != 401)
        return std::nullopt;
    if (detail == QLatin1String("User account is inactive"))
        return deactivatedAccountText(m_config.supportEmail);
    return std::nullopt;
}

// --- Quick sign-in

QCoro::Task<bool> AuthService::quickAuth(QString email)
{
    switch (authProvider()) {
    case AuthProvider::native:
        co_return false;
    case AuthProvider::workos:
        co_return co_await workosQuickAuth(email);
    case AuthProvider::cognito:
        break;
    }

    const QString address = normalizedEmail(email);
    QPointer<AuthService> self(this);
    const QString url = m_config.apiOrigin + QStringLiteral("/api/auth/quick-auth");
    const QJsonObject body{{QStringLiteral("email"), address}};
    const HttpReply reply = co_await postJson(&m_network, QUrl(url), body, &m_clock);
    if (!self)
        co_return false;
    if (reply.status != 200) {
        logStdout(
            QStringLiteral("[Auth] quick-auth returned %1, falling back to OTP").arg(reply.status));
        co_return false;
    }

    const std::optional<QJsonObject> object = grantedQuickAuth(reply.body);
    if (!object)
        co_return false;
    const std::optional<QString> idToken = textValue(*object, QStringLiteral("id_token"));
    const std::optional<QString> accessToken = textValue(*object, QStringLiteral("access_token"));
    if (!idToken || !accessToken)
        throw CognitoError::authenticationFailed;
    completeSignIn(*idToken, *accessToken, textValue(*object, QStringLiteral("refresh_token")),
                   address);
    co_return true;
}

QCoro::Task<bool> AuthService::workosQuickAuth(QString email)
{
    const QString address = normalizedEmail(email);
    QPointer<AuthService> self(this);
    const QString url = m_config.apiOrigin + QStringLiteral("/api/auth/workos/quick-auth");
    const QJsonObject body{{QStringLiteral("email"), address}};
    const HttpReply reply = co_await postJson(&m_network, QUrl(url), body, &m_clock);
    if (!self)
        co_return false;
    if (reply.status != 200) {
        if (const std::optional<QString> text = serverErrorText(reply.status, reply.body)) {
            setError(*text);
            throw CognitoError::authenticationFailed;
        }
        logStdout(QStringLiteral("[Auth] workos quick-auth returned %1, falling back to OTP")
                      .arg(reply.status));
        co_return false;
    }

    const std::optional<QJsonObject> object = grantedQuickAuth(reply.body);
    if (!object)
        co_return false;
    const std::optional<QString> accessToken = textValue(*object, QStringLiteral("access_token"));
    if (!accessToken)
        throw CognitoError::authenticationFailed;
    completeSignIn(*accessToken, *accessToken, textValue(*object, QStringLiteral("refresh_token")),
                   address);
    co_return true;
}

// --- The code flow

QCoro::Task<> AuthService::sendCode(QString email)
{
    const QString address = normalizedEmail(email);
    QPointer<AuthService> self(this);

    if (authProvider() != AuthProvider::cognito) {
        co_await sendOTP(address);
        if (self)
            logStdout(QStringLiteral("[Auth] sendCode: native OTP sent"));
        co_return;
    }

    m_tempPassword = randomPassword();
    logStdout(QStringLiteral("[Auth] sendCode: starting for ") + address);

    std::optional<CognitoError> poolFailure;
    std::exception_ptr otherFailure;
    try {
        co_await forgotPassword(address);
        if (!self)
            co_return;
        m_isNewUser = false;
        logStdout(QStringLiteral("[Auth] sendCode: ForgotPassword succeeded, code sent"));
        co_return;
    } catch (CognitoError e) {
        poolFailure = e;
    } catch (...) {
        otherFailure = std::current_exception();
    }
    if (!self)
        co_return;
    if (otherFailure) {
        logStdout(QStringLiteral("[Auth] sendCode: unexpected error: ") + errorText(otherFailure));
        std::rethrow_exception(otherFailure);
    }

    logStdout(QStringLiteral("[Auth] sendCode: CognitoError = ") + cognitoErrorName(*poolFailure));
    switch (*poolFailure) {
    case CognitoError::userNotConfirmed:
        // An earlier sign-up was never confirmed: its confirmation code goes out again. The
        // account keeps that sign-up's password; when it was this run's, it is used again.
        co_await resendConfirmationCode(address);
        if (!self)
            co_return;
        m_isNewUser = true;
        if (const auto known = m_signUpPasswords.constFind(address);
            known != m_signUpPasswords.cend())
            m_tempPassword = *known;
        logStdout(QStringLiteral("[Auth] sendCode: resent confirmation"));
        co_return;
    case CognitoError::userNotFound: {
        const QString password = m_tempPassword;
        co_await signUp(address, password);
        if (!self)
            co_return;
        m_isNewUser = true;
        m_signUpPasswords.insert(address, password);
        logStdout(QStringLiteral("[Auth] sendCode: signed up new user"));
        co_return;
    }
    default:
        throw *poolFailure;
    }
}

QCoro::Task<> AuthService::verifyCode(QString email, QString code)
{
    const QString address = normalizedEmail(email);
    if (authProvider() != AuthProvider::cognito) {
        co_await verifyOTP(address, code);
        co_return;
    }

    QPointer<AuthService> self(this);
    const bool confirmsSignUp = m_isNewUser;
    if (confirmsSignUp)
        co_await confirmSignUp(address, code);
    else
        co_await confirmForgotPassword(address, code, QString(m_tempPassword));
    if (!self)
        co_return;
    // The temporary password as it stands now: a code request in between may have replaced it.
    // A sign-up of this run signs in with its own password.
    const bool knownPassword = !confirmsSignUp || m_signUpPasswords.contains(address);
    const QString password =
        confirmsSignUp ? m_signUpPasswords.value(address, m_tempPassword) : m_tempPassword;
    try {
        co_await signInWithPassword(address, password);
    } catch (CognitoError error) {
        // The confirmed account holds the password of a sign-up from an earlier run, which is
        // gone. The next code request takes the forgotten-password flow, which sets a new one.
        if (self && error == CognitoError::notAuthorized && !knownPassword) {
            logStdout(QStringLiteral("[Auth] verifyCode: confirmed an earlier sign-up; a new "
                                     "code is needed to sign in"));
            self->m_isNewUser = false;
            self->setError(confirmedRequestNewCodeText());
        }
        throw;
    }
    if (self)
        self->m_signUpPasswords.remove(address);
}

QCoro::Task<> AuthService::resendCode(QString email)
{
    const QString address = normalizedEmail(email);
    if (authProvider() != AuthProvider::cognito)
        co_await sendOTP(address);
    else if (m_isNewUser)
        co_await resendConfirmationCode(address);
    else
        co_await forgotPassword(address);
}

// --- The service's one-time codes

QCoro::Task<> AuthService::sendOTP(QString email)
{
    QPointer<AuthService> self(this);
    const QString url = authBaseURL() + QStringLiteral("/otp/send");
    const QJsonObject body{{QStringLiteral("email"), email}};
    const HttpReply reply = co_await postJson(&m_network, QUrl(url), body, &m_clock);
    if (!self)
        co_return;
    checkCodeReply(*this, reply);
    if (reply.status < 200 || reply.status > 299)
        throw CognitoError::requestFailed;
}

QCoro::Task<> AuthService::verifyOTP(QString email, QString code)
{
    QPointer<AuthService> self(this);
    const QString url = authBaseURL() + QStringLiteral("/otp/verify");
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("code"), code}};
    const HttpReply reply = co_await postJson(&m_network, QUrl(url), body, &m_clock);
    if (!self)
        co_return;
    checkCodeReply(*this, reply);
    if (reply.status == 401) {
        setError(invalidCodeText);
        throw CognitoError::notAuthorized;
    }
    if (reply.status == 404) {
        setError(noAccountText);
        throw CognitoError::userNotFound;
    }
    if (reply.status != 200)
        throw CognitoError::authenticationFailed;

    const std::optional<QJsonObject> object = jsonObjectOf(reply.body);
    const std::optional<QString> accessToken =
        object ? textValue(*object, QStringLiteral("access_token")) : std::nullopt;
    if (!accessToken)
        throw CognitoError::authenticationFailed;
    completeSignIn(*accessToken, *accessToken, textValue(*object, QStringLiteral("refresh_token")),
                   email);
}

// --- User-pool operations

QCoro::Task<> AuthService::forgotPassword(QString email)
{
    co_await m_cognito->forgotPassword(email);
}

QCoro::Task<> AuthService::confirmForgotPassword(QString email, QString code, QString newPassword)
{
    co_await m_cognito->confirmForgotPassword(email, code, newPassword);
}

QCoro::Task<> AuthService::signUp(QString email, QString password)
{
    co_await m_cognito->signUp(email, password);
}

QCoro::Task<> AuthService::confirmSignUp(QString email, QString code)
{
    co_await m_cognito->confirmSignUp(email, code);
}

QCoro::Task<> AuthService::resendConfirmationCode(QString email)
{
    co_await m_cognito->resendConfirmationCode(email);
}

QCoro::Task<> AuthService::signInWithPassword(QString email, QString password)
{
    QPointer<AuthService> self(this);
    const CognitoAuthClient::SignInTokens tokens =
        co_await m_cognito->signInWithPassword(email, password);
    if (!self)
        co_return;
    completeSignIn(tokens.idToken, tokens.accessToken, tokens.refreshToken, email);
}

} // namespace quorvane
