#pragma once

// The sign-in screen's state and operations. SignInView.qml binds to it and calls it; every
// sign-in step is a call on SignInActions (the session), whose error text the screen shows:
//
//   SignInController screen(actions, clock);
//   screen.setEmail(typed);          // normalised: no line breaks, at most 254 characters
//   screen.submitEmail();            // quick sign-in, else send a code and go to the code step
//   screen.setCode(typed);           // digits only, first six; six new digits verify 300 ms later
//   screen.verify();                 // the "VERIFY CODE" button
//   screen.resendCode();             // after the 60 s cooldown
//   screen.backToEmail();
//
// Each showing of the screen gets a new controller (SignInControllerFactory), so it starts
// from the e-mail step with empty fields.
//
// Characters are user-perceived characters (grapheme clusters): a letter with its combining
// marks, an emoji sequence or a CR LF pair counts as one.

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>

namespace quorvane {

class Clock;
class SignInActions;
class Timer;

class SignInController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool isCodeStep READ isCodeStep NOTIFY stepChanged)
    Q_PROPERTY(QString title READ title NOTIFY stepChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY isSubmittingChanged)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY canVerifyChanged)
    Q_PROPERTY(qint64 resendCooldown READ resendCooldown NOTIFY resendCooldownChanged)
    Q_PROPERTY(bool canResend READ canResend NOTIFY resendCooldownChanged)
    Q_PROPERTY(QString resendText READ resendText NOTIFY resendCooldownChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool errorAnswersAction READ errorAnswersAction NOTIFY errorChanged)

public:
    enum class Step { email, code };
    Q_ENUM(Step)

    static constexpr int maxEmailLength = 254;
    static constexpr int codeLength = 6;
    static constexpr std::chrono::milliseconds autoVerifyDelay{300};
    static constexpr qint64 resendCooldownSeconds = 60;
    static constexpr std::chrono::milliseconds cooldownTickInterval{1000};

    static const QString emailStepTitle;
    static const QString codeStepTitle;
    static const QString emptyEmailText;
    static const QString submitRateLimitedText;
    static const QString verifyRateLimitedText;
    static const QString resendRateLimitedText;
    static const QString genericFailureText;

    // `actions` and `clock` must outlive the controller.
    SignInController(SignInActions& actions, Clock& clock, QObject* parent = nullptr);
    ~SignInController() override;

    // The text without line breaks (characters whose first scalar is U+000A-U+000D, U+0085,
    // U+2028 or U+2029), then cut to its first 254 characters. Blanks stay.
    static QString normalizedEmail(const QString& text);
    // The characters whose first scalar has a Unicode numeric type (digits of any script,
    // fractions, ...), at most the first six.
    static QString filteredCode(const QString& text);
    static int characterCount(const QString& text);

    QString email() const { return m_email; }
    // Every change of the e-mail field; stores the normalised text.
    void setEmail(const QString& text);
    QString code() const { return m_code; }
    // Every change of the code field; stores the filtered text, cancels a pending automatic
    // verification and schedules a new one for six digits not yet tried automatically.
    void setCode(const QString& text);

    Step step() const { return m_step; }
    bool isCodeStep() const { return m_step == Step::code; }
    QString title() const;
    bool isSubmitting() const { return m_isSubmitting; }
    bool canVerify() const;
    qint64 resendCooldown() const { return m_resendCooldown; }
    bool canResend() const { return m_resendCooldown <= 0; }
    QString resendText() const;
    QString error() const;
    // Whether the error on show came after the user acted on this screen (a submission, a
    // verification, a resend, a browser sign-in): a screen reader announces it as an alert.
    // One that was there when the screen opened (a forced sign-out, the keyring's reason) is a
    // notice, read as static text.
    bool errorAnswersAction() const { return m_errorAnswersAction; }
    // Whether an automatic verification is waiting for its 300 ms.
    bool isAutoVerifyPending() const;
    QString lastAutoVerifyCode() const { return m_lastAutoVerifyCode; }

    // Return in the e-mail field: submits unless the field is empty or a submission runs.
    Q_INVOKABLE void emailSubmit();
    // The "CONTINUE WITH EMAIL" button.
    Q_INVOKABLE void submitEmail();
    // The "VERIFY CODE" button (a manual verification).
    Q_INVOKABLE void verify();
    // Return in the code field.
    Q_INVOKABLE void verifySubmit();
    // The resend link; does nothing while the cooldown runs.
    Q_INVOKABLE void resendCode();
    // The "Back to email" button: keeps the address, the cooldown and the last automatic code.
    Q_INVOKABLE void backToEmail();
    Q_INVOKABLE void signInWithGoogle();
    Q_INVOKABLE void signInWithApple();

signals:
    void emailChanged();
    void codeChanged();
    void stepChanged();
    void isSubmittingChanged();
    void canVerifyChanged();
    void resendCooldownChanged();
    void errorChanged();

private:
    void setStep(Step step);
    void onErrorChanged();
    void setSubmitting(bool submitting);
    void setResendCooldown(qint64 seconds);
    void startCooldown();
    void cooldownTick();
    void autoVerifyDue();
    void startVerification(bool isAuto);
    // The message after a failure: one the session set while failing stays; otherwise the
    // flow's own text for a rate limit, else the generic text.
    void showFailure(std::exception_ptr failure, const QString& rateLimitedText);

    QCoro::Task<> runSubmitEmail(QString email);
    QCoro::Task<> runVerification(QString email, QString code, bool isAuto);
    QCoro::Task<> runResend(QString email);

    SignInActions& m_actions;
    QString m_email;
    QString m_code;
    int m_codeCharacters = 0;
    Step m_step = Step::email;
    bool m_isSubmitting = false;
    qint64 m_resendCooldown = 0;
    bool m_isResending = false;
    // One cooldown timer, restarted by each send: a second send never adds a second countdown.
    std::unique_ptr<Timer> m_cooldownTimer;
    std::unique_ptr<Timer> m_autoVerifyTimer;
    QString m_autoVerifyCode;
    QString m_lastAutoVerifyCode;
    bool m_userActed = false;
    bool m_errorAnswersAction = false;
};

// Makes the controller of each new sign-in screen (QML: signInControllers.create(view)). The
// controller is owned by `owner` and dies with it.
class SignInControllerFactory : public QObject {
    Q_OBJECT
public:
    SignInControllerFactory(SignInActions& actions, Clock& clock, QObject* parent = nullptr);

    Q_INVOKABLE QObject* create(QObject* owner);

private:
    SignInActions& m_actions;
    Clock& m_clock;
};

} // namespace quorvane
