#include "app/SignInController.h"

#include "app/SignInActions.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "session/CognitoError.h"
#include "session/UrlLoadingError.h"

#include <QQmlEngine>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace quorvane {

const QString SignInController::emailStepTitle = QStringLiteral("Sign in to your account");
const QString SignInController::codeStepTitle = QStringLiteral("Enter verification code");
const QString SignInController::emptyEmailText = QStringLiteral("Please enter your email");
const QString SignInController::submitRateLimitedText =
    QStringLiteral("Too many attempts. Please try again later.");
const QString SignInController::verifyRateLimitedText =
    QStringLiteral("We couldn't check your code just now. Wait a moment and try again.");
const QString SignInController::resendRateLimitedText =
    QStringLiteral("We couldn't send a new code. Wait a minute and try again.");
const QString SignInController::genericFailureText =
    QStringLiteral("Something went wrong. Please try again.");

namespace {

// The grapheme clusters of `text`, in order.
QStringList characters(const QString& text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

char32_t firstScalar(const QString& character)
{
    if (character.size() >= 2 && character.at(0).isHighSurrogate() &&
        character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(character.at(0), character.at(1));
    return character.isEmpty() ? 0 : character.at(0).unicode();
}

bool isLineBreak(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Unicode's Numeric_Type property (not only the general categories N*): CJK numerals such as
// U+4E09 count as numbers as well.
bool isNumeric(char32_t c)
{
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isCognitoError(std::exception_ptr failure, CognitoError which)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CognitoError& error) {
        return error == which;
    } catch (...) {
        return false;
    }
}

} // namespace

SignInController::SignInController(SignInActions& actions, Clock& clock, QObject* parent)
    : QObject(parent), m_actions(actions), m_cooldownTimer(clock.createTimer()),
      m_autoVerifyTimer(clock.createTimer())
{
    connect(m_cooldownTimer.get(), &Timer::timeout, this, &SignInController::cooldownTick);
    connect(m_autoVerifyTimer.get(), &Timer::timeout, this, &SignInController::autoVerifyDue);
    connect(&m_actions, &SignInActions::errorChanged, this, &SignInController::onErrorChanged);
}

SignInController::~SignInController() = default;

void SignInController::onErrorChanged()
{
    m_errorAnswersAction = m_userActed;
    emit errorChanged();
}

QString SignInController::normalizedEmail(const QString& text)
{
    QString withoutBreaks;
    withoutBreaks.reserve(text.size());
    for (const QString& character : characters(text)) {
        if (!isLineBreak(firstScalar(character)))
            withoutBreaks += character;
    }
    // Counted afresh: without the break, neighbours can join into one character.
    const QStringList kept = characters(withoutBreaks);
    if (kept.size() <= maxEmailLength)
        return withoutBreaks;
    return kept.mid(0, maxEmailLength).join(QString());
}

QString SignInController::filteredCode(const QString& text)
{
    QString code;
    int count = 0;
    for (const QString& character : characters(text)) {
        if (count == codeLength)
            break;
        if (isNumeric(firstScalar(character))) {
            code += character;
            ++count;
        }
    }
    return code;
}

int SignInController::characterCount(const QString& text)
{
    return int(characters(text).size());
}

void SignInController::setEmail(const QString& text)
{
    const QString normalized = normalizedEmail(text);
    const bool changed = normalized != m_email;
    m_email = normalized;
    // Also when the stored text stays the same: the field holds `text` and must show `normalized`.
    if (changed || normalized != text)
        emit emailChanged();
}

void SignInController::setCode(const QString& text)
{
    if (text == m_code)
        return;
    const QString filtered = filteredCode(text);
    const bool changed = filtered != m_code;
    const bool couldVerify = canVerify();
    m_code = filtered;
    m_codeCharacters = characterCount(filtered);
    // Every change of the field cancels a pending automatic verification, also a change that the
    // filter undoes.
    m_autoVerifyTimer->stop();
    m_autoVerifyCode.clear();
    if (changed || filtered != text)
        emit codeChanged();
    if (canVerify() != couldVerify)
        emit canVerifyChanged();
    if (m_codeCharacters == codeLength && !m_isSubmitting && filtered != m_lastAutoVerifyCode) {
        m_autoVerifyCode = filtered;
        m_autoVerifyTimer->start(autoVerifyDelay, false);
    }
}

QString SignInController::title() const
{
    return m_step == Step::email ? emailStepTitle : codeStepTitle;
}

bool SignInController::canVerify() const
{
    return !m_isSubmitting && m_codeCharacters == codeLength;
}

QString SignInController::resendText() const
{
    if (m_resendCooldown <= 0)
        return QStringLiteral("Didn't receive a code? Resend");
    return QStringLiteral("Resend code in %1s").arg(m_resendCooldown);
}

QString SignInController::error() const
{
    return m_actions.error();
}

bool SignInController::isAutoVerifyPending() const
{
    return m_autoVerifyTimer->isActive();
}

void SignInController::emailSubmit()
{
    if (m_email.isEmpty() || m_isSubmitting)
        return;
    submitEmail();
}

void SignInController::submitEmail()
{
    // The button is disabled while a submission or verification runs.
    if (m_isSubmitting)
        return;
    m_userActed = true;
    if (m_email.isEmpty()) {
        m_actions.setError(emptyEmailText);
        return;
    }
    setSubmitting(true);
    m_actions.setError(QString());
    runSubmitEmail(m_email);
}

QCoro::Task<> SignInController::runSubmitEmail(QString email)
{
    const QPointer<SignInController> self(this);
    std::exception_ptr failure;
    try {
        const bool signedIn = co_await m_actions.quickAuth(email);
        if (!self)
            co_return;
        if (signedIn) {
            setSubmitting(false);
            co_return;
        }
        // The field is disabled while submitting, so the address is still the one above.
        co_await m_actions.sendCode(m_email);
        if (!self)
            co_return;
        setStep(Step::code);
        startCooldown();
        setSubmitting(false);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    logStdout(QStringLiteral("[Auth] SignInView handleSubmitEmail error: ") + errorText(failure));
    if (!self)
        co_return;
    showFailure(failure, submitRateLimitedText);
    setSubmitting(false);
}

void SignInController::verify()
{
    if (!canVerify())
        return;
    startVerification(false);
}

void SignInController::verifySubmit()
{
    verify();
}

void SignInController::autoVerifyDue()
{
    const QString code = m_autoVerifyCode;
    m_autoVerifyCode.clear();
    m_lastAutoVerifyCode = code;
    startVerification(true);
}

void SignInController::startVerification(bool isAuto)
{
    // A manual verification replaces an automatic one still waiting for the same digits:
    // otherwise the two requests race, and the silent outcome of the automatic one would wipe
    // the message of the manual one.
    if (!isAuto && m_autoVerifyTimer->isActive()) {
        m_autoVerifyTimer->stop();
        m_autoVerifyCode.clear();
    }
    m_userActed = true;
    setSubmitting(true);
    m_actions.setError(QString());
    runVerification(m_email, m_code, isAuto);
}

QCoro::Task<> SignInController::runVerification(QString email, QString code, bool isAuto)
{
    const QPointer<SignInController> self(this);
    std::exception_ptr failure;
    try {
        co_await m_actions.verifyCode(email, code);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // A wrong code typed or pasted shows no message; the digits stay for a manual retry.
        if (isAuto && isCognitoError(failure, CognitoError::notAuthorized))
            m_actions.setError(QString());
        else
            showFailure(failure, verifyRateLimitedText);
    }
    setSubmitting(false);
}

void SignInController::resendCode()
{
    // The cooldown only starts once the new code is on its way; until then a second click on
    // the link (a double click) would mail a second code and void the first.
    if (m_resendCooldown != 0 || m_isResending)
        return;
    m_isResending = true;
    m_userActed = true;
    m_actions.setError(QString());
    runResend(m_email);
}

QCoro::Task<> SignInController::runResend(QString email)
{
    const QPointer<SignInController> self(this);
    std::exception_ptr failure;
    try {
        co_await m_actions.resendCode(email);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_isResending = false;
    if (failure)
        showFailure(failure, resendRateLimitedText);
    else
        startCooldown();
}

void SignInController::backToEmail()
{
    setStep(Step::email);
    setCode(QString());
    m_actions.setError(QString());
}

void SignInController::signInWithGoogle()
{
    if (m_isSubmitting)
        return;
    m_userActed = true;
    m_actions.signInWithGoogle();
}

void SignInController::signInWithApple()
{
    if (m_isSubmitting)
        return;
    m_userActed = true;
    m_actions.signInWithApple();
}

void SignInController::setStep(Step step)
{
    if (step == m_step)
        return;
    m_step = step;
    emit stepChanged();
}

void SignInController::setSubmitting(bool submitting)
{
    if (submitting == m_isSubmitting)
        return;
    const bool couldVerify = canVerify();
    m_isSubmitting = submitting;
    emit isSubmittingChanged();
    if (canVerify() != couldVerify)
        emit canVerifyChanged();
}

void SignInController::setResendCooldown(qint64 seconds)
{
    if (seconds == m_resendCooldown)
        return;
    m_resendCooldown = seconds;
    emit resendCooldownChanged();
}

void SignInController::startCooldown()
{
    setResendCooldown(resendCooldownSeconds);
    // Restarting the one timer: after "Back to email" and a new send the countdown still moves
    // one second per second.
    m_cooldownTimer->start(cooldownTickInterval, true);
}

void SignInController::cooldownTick()
{
    if (m_resendCooldown <= 0) {
        m_cooldownTimer->stop();
        return;
    }
    setResendCooldown(m_resendCooldown - 1);
}

void SignInController::showFailure(std::exception_ptr failure, const QString& rateLimitedText)
{
    if (!m_actions.error().isEmpty())
        return;
    m_actions.setError(isCognitoError(failure, CognitoError::rateLimited) ? rateLimitedText
                                                                          : genericFailureText);
}

SignInControllerFactory::SignInControllerFactory(SignInActions& actions, Clock& clock,
                                                 QObject* parent)
    : QObject(parent), m_actions(actions), m_clock(clock)
{
}

QObject* SignInControllerFactory::create(QObject* owner)
{
    auto* controller = new SignInController(m_actions, m_clock, owner);
    // The view that asked owns it; the script engine must not collect it.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

} // namespace quorvane
