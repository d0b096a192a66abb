// The sign-in screen: its controller driven without a window on a fake session and a manual
// clock, then the QML screen rendered offscreen on both steps.

#include "app/AccessibilityTree.h"
#include "app/AuthSignInActions.h"
#include "app/BrowserOpener.h"
#include "app/KeyringNotice.h"
#include "app/Popover.h"
#include "app/RootViewModel.h"
#include "app/ShellFakes.h"
#include "app/ScreenRenderer.h"
#include "app/SignInActions.h"
#include "app/SignInController.h"
#include "app/Theme.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "fakeservice/EmailAuthRoutes.h"
#include "platform/Logging.h"
#include "platform/UrlOpener.h"
#include "session/AuthService.h"
#include "session/BrowserSignIn.h"
#include "session/CognitoError.h"
#include "session/SessionHarness.h"
#include "session/UrlLoadingError.h"

#include <QHash>
#include <QList>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <coroutine>
#include <memory>

using namespace quorvane;
using namespace std::chrono_literals;

// Lets an exception pointer be a QTest data column: errorTexts_data stores the failure of each row
// as one.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// The session as the screen sees it. Each operation takes the next scripted reply for its name
// (none left: success, and false from quickAuth); a held reply waits for release().
class FakeSignInActions final : public SignInActions {
public:
    // One recorded operation. The code is filled in only by verifyCode, and the two browser
    // sign-ins leave the address empty as well.
    struct Call {
        QString operation;
        QString email;
        QString code;
    };
    // The defaults describe a plain success that finishes at once. signedIn matters to quickAuth
    // alone, since the other operations return no value.
    struct Reply {
        bool signedIn = false;
        // Null means success. Anything else is rethrown inside the operation, so the awaiting
        // caller gets it as an exception.
        std::exception_ptr failure;
        // Set as the session's own message before failing.
        QString message;
        bool held = false;
    };

    // Resumes whatever is still suspended, so those coroutines run to their end instead of leaking
    // their frames. It has to happen here, while the members that finish() uses are still alive.
    ~FakeSignInActions() override { releaseAll(); }

    // Replies queue up separately for each operation and are used in the order they were scripted,
    // one per call.
    void script(const QString& operation, Reply reply) { m_replies[operation].append(reply); }
    // Queues a held success. It takes its turn like any other reply, so a held call can be
    // followed by a scripted failure for the next one.
    void hold(const QString& operation)
    {
        Reply reply;
        reply.held = true;
        script(operation, reply);
    }
    int heldCount() const { return int(m_held.size()); }
    // Lets the oldest held call finish.
    void release()
    {
        // Releasing with nothing held fails the test, which catches a flow that never reached the
        // expected operation.
        QVERIFY(!m_held.isEmpty());
        // The handle leaves the list before it is resumed, because the resumed flow may start
        // another held operation and append to the same list.
        m_held.takeFirst().resume();
    }
    void releaseAll()
    {
        // Tests the list anew on each pass instead of iterating over it, since resuming one call
        // can add another.
        while (!m_held.isEmpty())
            m_held.takeFirst().resume();
    }
    // Reduces the record to names in call order, so a whole flow can be compared in one line.
    QStringList operations() const
    {
        QStringList out;
        for (const Call& call : calls)
            out.append(call.operation);
        return out;
    }

    // A QCoro task starts running when it is called, so the call is recorded and an unheld reply
    // finishes before control returns to the caller. The address is taken by value and lives in
    // the coroutine's frame, so it outlasts a held reply.
    QCoro::Task<bool> quickAuth(QString email) override
    {
        const Reply reply = next(QStringLiteral("quickAuth"), email, {});
        // A held reply suspends here, after the call was recorded and its reply taken. That is why
        // a test can see the operation in the list while its result is still open.
        co_await Hold{this, reply.held};
        finish(reply);
        co_return reply.signedIn;
    }
    // Success is simply finish() not throwing. The same holds for verifyCode and resendCode.
    QCoro::Task<> sendCode(QString email) override
    {
        const Reply reply = next(QStringLiteral("sendCode"), email, {});
        co_await Hold{this, reply.held};
        finish(reply);
    }
    QCoro::Task<> verifyCode(QString email, QString code) override
    {
        const Reply reply = next(QStringLiteral("verifyCode"), email, code);
        co_await Hold{this, reply.held};
        finish(reply);
    }
    QCoro::Task<> resendCode(QString email) override
    {
        const Reply reply = next(QStringLiteral("resendCode"), email, {});
        co_await Hold{this, reply.held};
        finish(reply);
    }
    // The browser sign-ins are plain calls with no result to script, so they are just recorded.
    void signInWithGoogle() override { calls.append({QStringLiteral("google"), {}, {}}); }
    void signInWithApple() override { calls.append({QStringLiteral("apple"), {}, {}}); }

    QString error() const override { return m_error; }
    void setError(const QString& text) override
    {
        // Setting the same text again emits nothing, so a listener hears about real changes only.
        if (text == m_error)
            return;
        m_error = text;
        emit errorChanged();
    }

    // Public so that tests can read it, and clear it to count from a later point.
    QList<Call> calls;

private:
    // The awaitable behind hold(). When held is false, await_ready() answers true and the
    // coroutine goes on without suspending. Otherwise its handle goes into m_held, and control
    // returns to whoever called or resumed it.
    struct Hold {
        FakeSignInActions* fake;
        bool held;
        bool await_ready() const noexcept { return !held; }
        // Nothing but release(), releaseAll() or the destructor resumes a stored handle, so a held
        // call stays open for as long as the test wants.
        void await_suspend(std::coroutine_handle<> handle) { fake->m_held.append(handle); }
        void await_resume() const noexcept {}
    };

    Reply next(const QString& operation, const QString& email, const QString& code)
    {
        // Records the call whether or not a reply was scripted, so an unexpected operation still
        // shows up in the list.
        calls.append({operation, email, code});
        // Looking up a name that was never scripted creates an empty queue, which then gives the
        // default success.
        QList<Reply>& queue = m_replies[operation];
        return queue.isEmpty() ? Reply{} : queue.takeFirst();
    }
    void finish(const Reply& reply)
    {
        if (!reply.failure)
            return;
        // The message is set before the exception is thrown, so the controller already finds the
        // session's text when it handles the failure. A message scripted without a failure is
        // ignored.
        if (!reply.message.isEmpty())
            setError(reply.message);
        std::rethrow_exception(reply.failure);
    }

    QString m_error;
    QHash<QString, QList<Reply>> m_replies;
    // Suspended calls, oldest first. The handles do not own their frames; a frame is freed when
    // its coroutine runs to the end.
    QList<std::coroutine_handle<>> m_held;
};

// Without a message the failure leaves the session's text alone, and the wording is then up to the
// controller.
FakeSignInActions::Reply failing(std::exception_ptr failure, QString message = {})
{
    FakeSignInActions::Reply reply;
    reply.failure = std::move(failure);
    reply.message = std::move(message);
    return reply;
}

// Makes the pointer without throwing, so an error can be written straight into a test table.
std::exception_ptr cognito(CognitoError error)
{
    return std::make_exception_ptr(error);
}

// A failure of another type than CognitoError, as a lost connection would give. It takes the
// controller's path for errors it has no special text for.
std::exception_ptr offline()
{
    return std::make_exception_ptr(UrlLoadingError{QNetworkReply::HostNotFoundError});
}

// The session's message for a wrong code, and its failure with that message.
const QString invalidCodeText = QStringLiteral("Invalid verification code, please try again.");

FakeSignInActions::Reply wrongCode()
{
    return failing(cognito(CognitoError::notAuthorized), invalidCodeText);
}

// The controller on the fake session and a manual clock.
struct Screen {
    // clock and actions are declared before controller, so they exist when it is built and outlive
    // it. The pointer lets a test destroy the controller while a flow is still running.
    Screen() : controller(std::make_unique<SignInController>(actions, clock)) {}

    // Submits `address` and lands on the code step (quick sign-in refused, code sent).
    void goToCodeStep(const QString& address = QStringLiteral("ada@example.com"))
    {
        controller->setEmail(address);
        // Nothing is scripted here, so quickAuth answers false and sendCode succeeds, both within
        // this call. Afterwards the record holds two calls and a cooldown of 60 seconds is
        // running.
        controller->submitEmail();
    }

    ManualClock clock;
    FakeSignInActions actions;
    std::unique_ptr<SignInController> controller;
};

// The QML screen on the fake session and a manual clock, in a 400 x 500 view; load() makes it.
struct ScreenView {
    bool load()
    {
        // Set before the source is loaded, because the QML looks the name up while the screen is
        // being created.
        view.rootContext()->setContextProperty(QStringLiteral("signInControllers"), &factory);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(400, 500);
        view.setSource(QUrl(QStringLiteral("qrc:/quorvane/qml/SignInView.qml")));
        return view.status() == QQuickView::Ready;
    }
    // Needs a successful load() first, since it reads a property of the root object. The result is
    // null if the property holds no SignInController.
    SignInController* controller() const
    {
        return qobject_cast<SignInController*>(
            view.rootObject()->property("controller").value<QObject*>());
    }

    ManualClock clock;
    FakeSignInActions actions;
    SignInControllerFactory factory{actions, clock};
    // Declared last and so destroyed first, while the factory, actions and clock that the screen
    // uses still exist.
    QQuickView view;
};

// Sends real key events to the window, so the text lands in whichever item has the keyboard.
// Characters outside Latin-1 have no single byte here, so this suits plain text only.
void typeText(QWindow* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace

class SignInScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerThemeTypes(); }

    void emailNormalisation_data();
    void emailNormalisation();
    void emailFieldIsCorrectedEvenWhenTheStoredTextStays();
    void codeFilter_data();
    void codeFilter();

    void submitEmailPaths_data();
    void submitEmailPaths();
    void returnInTheEmailField();
    void autoVerifyAfter300ms();
    void codeChangeCancelsThePendingAutoVerify();
    void wrongAutoCodeIsSilentAndNotRetried();
    void noAutoVerifyWhileSubmitting();
    void manualVerifyTakesOverThePendingAutoVerify();
    void returnInTheCodeField();
    void cooldownSequence();
    void secondResendClickWhileOneRuns();
    void backAndSendAgainRestartsTheOneCooldown();
    void backToEmailKeepsAddressClearsCodeAndMessage();
    void errorTexts_data();
    void errorTexts();
    void buttonsDisabledWhileSubmitting();
    void googleAndAppleCallTheSession();
    void screenGoneWhileAFlowRuns();
    void signInThroughTheStandInService();

    void bothStepsRenderOffscreen();
    void codeNoticeShowsTheWholeAddress_data();
    void codeNoticeShowsTheWholeAddress();
    void longestErrorKeepsEveryControlReachable();
    void browserThatCannotBeOpenedShowsAnError();
    void messagesReachTheAccessibilityTree_data();
    void messagesReachTheAccessibilityTree();
};

// ---------------------------------------------------------------------------- normalisation

void SignInScreenTest::emailNormalisation_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");

    // Exactly at the limit, so adding one character shows where the cut falls.
    const QString a254 = QStringLiteral("a").repeated(254);
    // "e" with a combining acute: one character, two UTF-16 units.
    const QString e = QStringLiteral("e\u0301");
    // Thumbs up with a skin tone: one character, four UTF-16 units.
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");

    QTest::newRow("plain") << "ada@example.com" << "ada@example.com";
    // Blanks and tabs are not line breaks and count as characters, even at the ends.
    QTest::newRow("blanks stay") << "  ada @example.com\t" << "  ada @example.com\t";
    QTest::newRow("254 stays") << a254 << a254;
    QTest::newRow("255 cut") << a254 + "b" << a254;
    QTest::newRow("300 pasted") << QStringLiteral("x").repeated(300)
                                << QStringLiteral("x").repeated(254);
    QTest::newRow("trailing LF") << "ada@example.com\n" << "ada@example.com";
    QTest::newRow("CR LF inside") << "ada@\r\nexample.com" << "ada@example.com";
    // The vertical tab, form feed, carriage return, next line, line separator and paragraph
    // separator are each removed, and the seven letters close up.
    QTest::newRow("other breaks") << "a\u000Bb\u000Cc\rd\u0085e\u2028f\u2029g" << "abcdefg";
    QTest::newRow("break and too long") << a254 + "bc\n" << a254;
    // 254 characters here take 508 UTF-16 units, so a limit that counted units would cut this text
    // in half.
    QTest::newRow("combining marks count once") << e.repeated(254) << e.repeated(254);
    QTest::newRow("combining marks cut") << e.repeated(300) << e.repeated(254);
    // 254 of these take 1016 UTF-16 units and still fit. The row below adds one more, and it is
    // dropped whole instead of being split inside the emoji.
    QTest::newRow("emoji count once") << thumb.repeated(254) << thumb.repeated(254);
    QTest::newRow("emoji cut") << thumb.repeated(255) << thumb.repeated(254);
    QTest::newRow("only breaks") << "\n\r\n" << "";
}

void SignInScreenTest::emailNormalisation()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    Screen s;
    s.controller->setEmail(typed);
    QCOMPARE(s.controller->email(), stored);
    // Normalising twice gives the same result, so writing the corrected text back into the field
    // does not alter it again.
    QCOMPARE(SignInController::normalizedEmail(stored), stored);
    // The length is measured in characters as a reader sees them, which is why it is not compared
    // with QString::size().
    QVERIFY(SignInController::characterCount(s.controller->email()) <=
            SignInController::maxEmailLength);
}

void SignInScreenTest::emailFieldIsCorrectedEvenWhenTheStoredTextStays()
{
    // A line break pasted into a full field leaves the stored text as it was; the field still
    // has to be told, or it would keep showing the break.
    Screen s;
    // Set before the spy exists, so the count covers just the two calls below.
    s.controller->setEmail(QStringLiteral("ada@example.com"));
    QSignalSpy changed(s.controller.get(), &SignInController::emailChanged);
    // The text offered differs from the text stored, so one signal goes out although the stored
    // text stays equal. Offering exactly the stored text, as the last call does, sends none.
    s.controller->setEmail(QStringLiteral("ada@example.com\n"));
    QCOMPARE(s.controller->email(), QStringLiteral("ada@example.com"));
    QCOMPARE(changed.count(), 1);
    s.controller->setEmail(QStringLiteral("ada@example.com"));
    QCOMPARE(changed.count(), 1);
}

void SignInScreenTest::codeFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");

    QTest::newRow("digits") << "123456" << "123456";
    QTest::newRow("blanks and dash") << "12 34-56" << "123456";
    // Filtering keeps the first six characters that count as numbers, so the seventh digit is cut
    // from the end.
    QTest::newRow("seven pasted") << "1234567" << "123456";
    QTest::newRow("letters dropped") << "a1b2c3" << "123";
    QTest::newRow("none") << "code" << "";
    // Digits of other scripts are kept as typed, not turned into 0 to 9.
    QTest::newRow("Arabic-Indic digits") << "\u0661\u0662\u0663" << "\u0661\u0662\u0663";
    QTest::newRow("fullwidth digits") << "\uFF11\uFF12" << "\uFF11\uFF12";
    QTest::newRow("vulgar fraction") << "1\u00BD2" << "1\u00BD2";
    // A letter by its Unicode category that still has a numeric value, so a filter that looked at
    // the category alone would drop it.
    QTest::newRow("CJK numeral") << "\u4E09" << "\u4E09";
    QTest::newRow("superscript two") << "x\u00B2" << "\u00B2";
    // A digit with a combining mark is one character and starts with a number.
    QTest::newRow("digit with mark") << "1\u03012345678" << "1\u030123456";
    // Each of these digits takes two UTF-16 units, so the filter has to read whole code points.
    // Handled unit by unit, neither half would count as a number.
    QTest::newRow("math digits beyond BMP") << "\U0001D7CE\U0001D7CF" << "\U0001D7CE\U0001D7CF";
}

void SignInScreenTest::codeFilter()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    Screen s;
    // The filter sits in the setter, so it works on the e-mail step too and needs no earlier
    // sign-in flow.
    s.controller->setCode(typed);
    QCOMPARE(s.controller->code(), stored);
}

// ---------------------------------------------------------------------------- e-mail step

void SignInScreenTest::submitEmailPaths_data()
{
    QTest::addColumn<bool>("quickSignIn");
    QTest::addColumn<bool>("quickFails");
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<bool>("onCodeStep");
    QTest::addColumn<qint64>("cooldown");

    // A granted quick sign-in ends the flow at once: no code is sent, the step stays and no
    // cooldown starts.
    QTest::newRow("quick sign-in granted")
        << true << false << QStringList{"quickAuth"} << false << qint64(0);
    QTest::newRow("code needed") << false << false << QStringList{"quickAuth", "sendCode"} << true
                                 << qint64(60);
    // A failure is not the same as a refusal. A refusal goes on to sendCode, while a failure stops
    // the flow before it.
    QTest::newRow("quick sign-in fails")
        << false << true << QStringList{"quickAuth"} << false << qint64(0);
}

void SignInScreenTest::submitEmailPaths()
{
    QFETCH(bool, quickSignIn);
    QFETCH(bool, quickFails);
    QFETCH(QStringList, operations);
    QFETCH(bool, onCodeStep);
    QFETCH(qint64, cooldown);

    Screen s;
    // The failing row writes a log line, which is captured here instead of mixing with the test's
    // own output.
    StdoutCapture out;
    FakeSignInActions::Reply quick;
    quick.signedIn = quickSignIn;
    if (quickFails)
        quick.failure = cognito(CognitoError::requestFailed);
    s.actions.script(QStringLiteral("quickAuth"), quick);

    // Blanks are the session's to trim, not the screen's.
    s.controller->setEmail(QStringLiteral(" Ada@Example.com "));
    s.controller->submitEmail();

    QCOMPARE(s.actions.operations(), operations);
    for (const auto& call : s.actions.calls)
        QCOMPARE(call.email, QStringLiteral(" Ada@Example.com "));
    QCOMPARE(s.controller->isCodeStep(), onCodeStep);
    QCOMPARE(s.controller->title(), onCodeStep ? QStringLiteral("Enter verification code")
                                               : QStringLiteral("Sign in to your account"));
    QCOMPARE(s.controller->resendCooldown(), cooldown);
    // The single timer on the code step is the resend countdown. The other paths must leave none
    // behind.
    QCOMPARE(s.clock.activeTimerCount(), onCodeStep ? 1 : 0);
    QVERIFY(!s.controller->isSubmitting());
    QCOMPARE(s.controller->email(), QStringLiteral(" Ada@Example.com "));
}

void SignInScreenTest::returnInTheEmailField()
{
    Screen s;
    // Return on an empty field does nothing at all: no call and no message.
    s.controller->emailSubmit();
    QVERIFY(s.actions.calls.isEmpty());
    QVERIFY(s.controller->error().isEmpty());

    // The button, unlike Return, says what is missing.
    s.controller->submitEmail();
    QVERIFY(s.actions.calls.isEmpty());
    QCOMPARE(s.controller->error(), QStringLiteral("Please enter your email"));

    s.controller->setEmail(QStringLiteral("   "));
    s.controller->emailSubmit();
    // Three blanks are not an empty address, so both operations run and receive the blanks as
    // typed. The message left by the button is cleared on the way.
    QCOMPARE(s.actions.operations(), (QStringList{"quickAuth", "sendCode"}));
    QCOMPARE(s.actions.calls.first().email, QStringLiteral("   "));
    QVERIFY(s.controller->error().isEmpty());
}

// ---------------------------------------------------------------------------- code step

void SignInScreenTest::autoVerifyAfter300ms()
{
    Screen s;
    s.goToCodeStep();
    // Held so that the submitting state can be looked at between the start of the verification and
    // its end.
    s.actions.hold(QStringLiteral("verifyCode"));
    s.actions.setError(QStringLiteral("old message"));

    // The pause starts because six characters remain after filtering, although eight were typed.
    s.controller->setCode(QStringLiteral("12 34-56"));
    QCOMPARE(s.controller->code(), QStringLiteral("123456"));
    QVERIFY(s.controller->isAutoVerifyPending());
    s.clock.advance(299ms);
    // The two calls are quickAuth and sendCode from reaching the code step, so no verification has
    // started at 299 ms.
    QCOMPARE(s.actions.calls.size(), 2);
    QVERIFY(!s.controller->isSubmitting());

    s.clock.advance(1ms);
    QCOMPARE(s.actions.operations().last(), QStringLiteral("verifyCode"));
    QCOMPARE(s.actions.calls.last().email, QStringLiteral("ada@example.com"));
    QCOMPARE(s.actions.calls.last().code, QStringLiteral("123456"));
    QVERIFY(s.controller->isSubmitting());
    // The code is still complete, but a running submission blocks the button.
    QVERIFY(!s.controller->canVerify());
    QVERIFY(s.controller->error().isEmpty());
    QCOMPARE(s.controller->lastAutoVerifyCode(), QStringLiteral("123456"));

    s.actions.release();
    QVERIFY(!s.controller->isSubmitting());
    // Goes far beyond another pause, to show that a verified code is not sent a second time by a
    // leftover timer.
    s.clock.advance(5s);
    QCOMPARE(s.actions.operations().count(QStringLiteral("verifyCode")), 1);
}

void SignInScreenTest::codeChangeCancelsThePendingAutoVerify()
{
    Screen s;
    s.goToCodeStep();
    s.controller->setCode(QStringLiteral("123456"));
    s.clock.advance(200ms);
    // A letter typed after the sixth digit is filtered out, but it was a change all the same.
    s.controller->setCode(QStringLiteral("123456a"));
    QCOMPARE(s.controller->code(), QStringLiteral("123456"));
    // 400 ms after the first six digits but only 200 ms after the last change, so nothing is sent.
    // The next 100 ms complete the 300 ms.
    s.clock.advance(200ms);
    QCOMPARE(s.actions.operations().count(QStringLiteral("verifyCode")), 0);
    s.clock.advance(100ms);
    QCOMPARE(s.actions.operations().count(QStringLiteral("verifyCode")), 1);

    // Away and back within the pause: the first attempt never ran, so the same six start anew.
    s.actions.calls.clear();
    s.controller->setCode(QStringLiteral("654321"));
    s.clock.advance(100ms);
    s.controller->setCode(QStringLiteral("65432"));
    s.clock.advance(100ms);
    s.controller->setCode(QStringLiteral("654321"));
    // 499 ms have gone by since these six digits were first typed. The pause counts from their
    // return, so it is still one millisecond short.
    s.clock.advance(299ms);
    QVERIFY(s.actions.calls.isEmpty());
    s.clock.advance(1ms);
    QCOMPARE(s.actions.operations(), QStringList{"verifyCode"});
    QCOMPARE(s.actions.calls.first().code, QStringLiteral("654321"));
}

void SignInScreenTest::wrongAutoCodeIsSilentAndNotRetried()
{
    Screen s;
    s.goToCodeStep();
    s.actions.script(QStringLiteral("verifyCode"), wrongCode());
    s.controller->setCode(QStringLiteral("111111"));
    s.clock.advance(300ms);
    QCOMPARE(s.actions.operations().count(QStringLiteral("verifyCode")), 1);
    // The fake set the wrong-code message before it threw, so an empty text here means the
    // controller removed it.
    QVERIFY(s.controller->error().isEmpty());
    QCOMPARE(s.controller->code(), QStringLiteral("111111"));
    // The digits stay and the button stays usable, so the user can still ask for an answer.
    QVERIFY(s.controller->canVerify());

    // The same six digits again: no second automatic attempt.
    s.controller->setCode(QStringLiteral("11111"));
    // The controller remembers the last code it verified by itself, so passing through five digits
    // does not make 111111 new.
    s.controller->setCode(QStringLiteral("111111"));
    s.clock.advance(1s);
    QCOMPARE(s.actions.operations().count(QStringLiteral("verifyCode")), 1);

    // The button verifies them again, now with the session's message on failure.
    s.actions.script(QStringLiteral("verifyCode"), wrongCode());
    s.controller->verify();
    QCOMPARE(s.actions.operations().count(QStringLiteral("verifyCode")), 2);
    QCOMPARE(s.controller->error(), invalidCodeText);
    // A verification by the button leaves the remembered automatic code as it was.
    QCOMPARE(s.controller->lastAutoVerifyCode(), QStringLiteral("111111"));

    // Other digits verify on their own again.
    s.controller->setCode(QStringLiteral("222222"));
    s.clock.advance(300ms);
    QCOMPARE(s.actions.operations().count(QStringLiteral("verifyCode")), 3);
    QCOMPARE(s.actions.calls.last().code, QStringLiteral("222222"));
}

void SignInScreenTest::noAutoVerifyWhileSubmitting()
{
    Screen s;
    s.goToCodeStep();
    s.actions.hold(QStringLiteral("verifyCode"));
    s.controller->setCode(QStringLiteral("123456"));
    // Starts at once, before the 300 ms are over, so the held call is the button's and not the
    // automatic one.
    s.controller->verify();
    QVERIFY(s.controller->isSubmitting());

    // The code field stays usable, but six new digits wait for nothing.
    s.controller->setCode(QStringLiteral("654321"));
    QCOMPARE(s.controller->code(), QStringLiteral("654321"));
    QVERIFY(!s.controller->isAutoVerifyPending());
    // Well past the pause. A timer started for the new digits would have added a second verifyCode
    // by now.
    s.clock.advance(1s);
    QCOMPARE(s.actions.operations().count(QStringLiteral("verifyCode")), 1);
    s.actions.release();
    QVERIFY(!s.controller->isSubmitting());
}

void SignInScreenTest::manualVerifyTakesOverThePendingAutoVerify()
{
    // Six digits and Return at once: one verification, and its message is not wiped by a
    // silent automatic attempt that follows.
    Screen s;
    s.goToCodeStep();
    s.actions.script(QStringLiteral("verifyCode"), wrongCode());
    s.controller->setCode(QStringLiteral("123456"));
    s.clock.advance(100ms);
    // Comes 100 ms into the pause. Had the pending attempt stayed, it would have run at 300 ms,
    // within the second that follows.
    s.controller->verifySubmit();
    s.clock.advance(1s);
    QCOMPARE(s.actions.operations().count(QStringLiteral("verifyCode")), 1);
    QCOMPARE(s.controller->error(), invalidCodeText);
}

void SignInScreenTest::returnInTheCodeField()
{
    Screen s;
    s.goToCodeStep();
    s.controller->setCode(QStringLiteral("12345"));
    s.controller->verifySubmit();
    // Five digits are too few for Return and for the button alike, and neither sends anything.
    s.controller->verify();
    QCOMPARE(s.actions.operations().count(QStringLiteral("verifyCode")), 0);
    QVERIFY(!s.controller->canVerify());

    s.controller->setCode(QStringLiteral("123456"));
    QVERIFY(s.controller->canVerify());
    s.controller->verifySubmit();
    QCOMPARE(s.actions.operations().count(QStringLiteral("verifyCode")), 1);
    QCOMPARE(s.actions.calls.last().code, QStringLiteral("123456"));
    // Only automatic attempts are remembered, so a verification started by the user leaves this
    // empty.
    QVERIFY(s.controller->lastAutoVerifyCode().isEmpty());
}

void SignInScreenTest::cooldownSequence()
{
    Screen s;
    s.goToCodeStep();
    QCOMPARE(s.controller->resendCooldown(), qint64(60));
    QCOMPARE(s.controller->resendText(), QStringLiteral("Resend code in 60s"));
    QVERIFY(!s.controller->canResend());

    // Asking during the cooldown is ignored by the controller itself, not just by a disabled link.
    s.controller->resendCode();
    QCOMPARE(s.actions.operations().count(QStringLiteral("resendCode")), 0);

    s.clock.advance(1s);
    QCOMPARE(s.controller->resendText(), QStringLiteral("Resend code in 59s"));
    s.clock.advance(58s);
    QCOMPARE(s.controller->resendText(), QStringLiteral("Resend code in 1s"));
    s.clock.advance(1s);
    QCOMPARE(s.controller->resendCooldown(), qint64(0));
    QCOMPARE(s.controller->resendText(), QStringLiteral("Didn't receive a code? Resend"));
    QVERIFY(s.controller->canResend());
    // The timer ends at the tick that finds zero.
    QCOMPARE(s.clock.activeTimerCount(), 1);
    // The countdown reached zero after 60 seconds, and its timer stops one tick later, at 61.
    s.clock.advance(1s);
    QCOMPARE(s.clock.activeTimerCount(), 0);

    // A failed resend leaves the countdown at zero.
    s.actions.script(QStringLiteral("resendCode"), failing(offline()));
    // The cooldown starts only when a resend succeeds, so after a failure the user need not wait a
    // minute to try again.
    s.controller->resendCode();
    QCOMPARE(s.actions.operations().count(QStringLiteral("resendCode")), 1);
    QCOMPARE(s.controller->resendCooldown(), qint64(0));
    QCOMPARE(s.clock.activeTimerCount(), 0);

    // A successful one starts it again, without touching isSubmitting.
    s.actions.hold(QStringLiteral("resendCode"));
    s.controller->resendCode();
    QVERIFY(s.controller->error().isEmpty());
    QVERIFY(!s.controller->isSubmitting());
    // Until this point the cooldown was still zero. The 60 seconds start with the answer, not with
    // the click.
    s.actions.release();
    QCOMPARE(s.actions.calls.last().email, QStringLiteral("ada@example.com"));
    QCOMPARE(s.controller->resendCooldown(), qint64(60));
    s.clock.advance(60s);
    QCOMPARE(s.controller->resendCooldown(), qint64(0));
}

void SignInScreenTest::secondResendClickWhileOneRuns()
{
    // A double click on the link: one new code is mailed, not two (the second would void the
    // first, which may well be the one the user types).
    Screen s;
    s.goToCodeStep();
    // 60 seconds for the countdown and one more for the tick that ends its timer.
    s.clock.advance(61s);
    // The first attempt takes the held success and the next one gets the failure, so the order of
    // these two lines matters.
    s.actions.hold(QStringLiteral("resendCode"));
    s.actions.script(QStringLiteral("resendCode"), failing(offline()));
    s.controller->resendCode();
    // The cooldown is still zero while the first call is open, so it cannot be what stops this
    // click. The controller has to know that a resend is running.
    s.controller->resendCode();
    QCOMPARE(s.actions.operations().count(QStringLiteral("resendCode")), 1);
    s.actions.release();
    QCOMPARE(s.controller->resendCooldown(), qint64(60));

    // Once an attempt has ended, the link works again: after a failure at once.
    s.clock.advance(61s);
    s.controller->resendCode();
    QCOMPARE(s.actions.operations().count(QStringLiteral("resendCode")), 2);
    QCOMPARE(s.controller->error(), QStringLiteral("Something went wrong. Please try again."));
    // Goes through without moving the clock, because the failure before it started no cooldown and
    // its attempt is over.
    s.controller->resendCode();
    QCOMPARE(s.actions.operations().count(QStringLiteral("resendCode")), 3);
}

void SignInScreenTest::backAndSendAgainRestartsTheOneCooldown()
{
    Screen s;
    s.goToCodeStep();
    s.clock.advance(10s);
    QCOMPARE(s.controller->resendCooldown(), qint64(50));
    // Going back does not stop the countdown, so leaving the code step is no way around it.
    s.controller->backToEmail();
    QCOMPARE(s.controller->resendCooldown(), qint64(50));
    // Puts the new countdown half a second out of step with the old one. A tick left over from the
    // old timer would come 500 ms after the new send, and the check at 999 ms would then find 59.
    s.clock.advance(500ms);
    s.controller->submitEmail();
    QCOMPARE(s.controller->resendCooldown(), qint64(60));
    QCOMPARE(s.clock.activeTimerCount(), 1);

    // One second per second, counted from the new send.
    s.clock.advance(999ms);
    QCOMPARE(s.controller->resendCooldown(), qint64(60));
    s.clock.advance(1ms);
    QCOMPARE(s.controller->resendCooldown(), qint64(59));
    // From here the numbers run 59 - 10 = 49, then to zero after another 49 seconds. Two timers
    // running together would get there sooner.
    s.clock.advance(10s);
    QCOMPARE(s.controller->resendCooldown(), qint64(49));
    s.clock.advance(49s);
    QCOMPARE(s.controller->resendCooldown(), qint64(0));
}

void SignInScreenTest::backToEmailKeepsAddressClearsCodeAndMessage()
{
    Screen s;
    s.goToCodeStep();
    s.controller->setCode(QStringLiteral("123456"));
    QVERIFY(s.controller->isAutoVerifyPending());
    s.actions.setError(QStringLiteral("Something went wrong. Please try again."));

    s.controller->backToEmail();
    QVERIFY(!s.controller->isCodeStep());
    QVERIFY(s.controller->code().isEmpty());
    QVERIFY(s.controller->error().isEmpty());
    QCOMPARE(s.controller->email(), QStringLiteral("ada@example.com"));
    QVERIFY(!s.controller->isAutoVerifyPending());
    s.clock.advance(1s);
    QCOMPARE(s.actions.operations().count(QStringLiteral("verifyCode")), 0);
    // One second passed on the e-mail step, and the countdown went from 60 to 59 there.
    QCOMPARE(s.controller->resendCooldown(), qint64(59));
}

// ---------------------------------------------------------------------------- failures

void SignInScreenTest::errorTexts_data()
{
    // The flow is what the user does, and the operation is the call in it that fails. The session
    // message is the text the session sets before failing, and the last column is what the screen
    // must show.
    QTest::addColumn<QString>("flow");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<QString>("sessionMessage");
    QTest::addColumn<QString>("shown");

    // Shown when the failure is of no special kind and the session set no text of its own.
    const QString generic = QStringLiteral("Something went wrong. Please try again.");
    const QString refused = QStringLiteral("Temporary email addresses can't be used.");

    QTest::newRow("submit: quick sign-in rate-limited")
        << "submit" << "quickAuth" << cognito(CognitoError::rateLimited) << ""
        << "Too many attempts. Please try again later.";
    QTest::newRow("submit: send rate-limited")
        << "submit" << "sendCode" << cognito(CognitoError::rateLimited) << ""
        << "Too many attempts. Please try again later.";
    QTest::newRow("submit: offline") << "submit" << "quickAuth" << offline() << "" << generic;
    QTest::newRow("submit: other case")
        << "submit" << "sendCode" << cognito(CognitoError::userNotFound) << "" << generic;
    // A text set by the session wins over the general one, since it tells the user more.
    QTest::newRow("submit: session's text stays")
        << "submit" << "sendCode" << cognito(CognitoError::authenticationFailed) << refused
        << refused;
    // Rate limiting has its own words in each flow, so this text differs from those for submitting
    // and for resending.
    QTest::newRow("verify: rate-limited")
        << "verify" << "verifyCode" << cognito(CognitoError::rateLimited) << ""
        << "We couldn't check your code just now. Wait a moment and try again.";
    QTest::newRow("verify: wrong code")
        << "verify" << "verifyCode" << cognito(CognitoError::notAuthorized) << invalidCodeText
        << invalidCodeText;
    QTest::newRow("verify: wrong code, no text")
        << "verify" << "verifyCode" << cognito(CognitoError::notAuthorized) << "" << generic;
    QTest::newRow("verify: offline") << "verify" << "verifyCode" << offline() << "" << generic;
    // The silence covers a wrong code found automatically and nothing else. The two auto-verify
    // rows below do show their text.
    QTest::newRow("auto-verify: wrong code is silent")
        << "autoVerify" << "verifyCode" << cognito(CognitoError::notAuthorized)
        << invalidCodeText << "";
    QTest::newRow("auto-verify: rate-limited")
        << "autoVerify" << "verifyCode" << cognito(CognitoError::rateLimited) << ""
        << "We couldn't check your code just now. Wait a moment and try again.";
    QTest::newRow("auto-verify: unknown address")
        << "autoVerify" << "verifyCode" << cognito(CognitoError::userNotFound)
        << "No account found with this email." << "No account found with this email.";
    QTest::newRow("resend: rate-limited")
        << "resend" << "resendCode" << cognito(CognitoError::rateLimited) << ""
        << "We couldn't send a new code. Wait a minute and try again.";
    QTest::newRow("resend: other") << "resend" << "resendCode"
                                   << cognito(CognitoError::requestFailed) << "" << generic;
    QTest::newRow("resend: session's text stays")
        << "resend" << "resendCode" << cognito(CognitoError::authenticationFailed) << refused
        << refused;
}

void SignInScreenTest::errorTexts()
{
    QFETCH(QString, flow);
    QFETCH(QString, operation);
    QFETCH(std::exception_ptr, failure);
    QFETCH(QString, sessionMessage);
    QFETCH(QString, shown);

    Screen s;
    // Starts before the flow, so that the whole log output of the row can be counted at the end.
    StdoutCapture out;
    if (flow != QLatin1String("submit"))
        s.goToCodeStep();
    // Each flow clears what was shown before it runs.
    s.actions.setError(QStringLiteral("earlier message"));
    s.actions.script(operation, failing(failure, sessionMessage));

    if (flow == QLatin1String("submit")) {
        s.controller->setEmail(QStringLiteral("ada@example.com"));
        s.controller->submitEmail();
    } else if (flow == QLatin1String("verify")) {
        s.controller->setCode(QStringLiteral("123456"));
        // Called straight after the sixth digit, so the attempt that fails is the user's and the
        // automatic one never starts.
        s.controller->verify();
    } else if (flow == QLatin1String("autoVerify")) {
        s.controller->setCode(QStringLiteral("123456"));
        s.clock.advance(300ms);
    } else {
        // Ends the cooldown first, as resendCode() would otherwise be ignored.
        s.clock.advance(60s);
        s.controller->resendCode();
    }

    // One attempt per failure: no flow repeats the operation by itself. For a failing sendCode,
    // the unscripted quickAuth before it answers false and lets the flow go on.
    QCOMPARE(s.actions.operations().count(operation), 1);
    QCOMPARE(s.controller->error(), shown);
    QVERIFY(!s.controller->isSubmitting());
    // A failure changes neither the step nor what was typed.
    QCOMPARE(s.controller->isCodeStep(), flow != QLatin1String("submit"));
    QCOMPARE(s.controller->email(), QStringLiteral("ada@example.com"));
    // Only the e-mail submission logs its failure.
    const bool logged = out.contains(QStringLiteral("[Auth] SignInView handleSubmitEmail error: ") +
                                     errorText(failure));
    QCOMPARE(logged, flow == QLatin1String("submit"));
    // Counts all captured lines, so a flow that should stay quiet fails here whatever it logs.
    QCOMPARE(out.lines().size(), logged ? 1 : 0);
}

void SignInScreenTest::buttonsDisabledWhileSubmitting()
{
    Screen s;
    // Keeps the submission open while the other controls are tried.
    s.actions.hold(QStringLiteral("quickAuth"));
    s.controller->setEmail(QStringLiteral("ada@example.com"));
    s.controller->submitEmail();
    QVERIFY(s.controller->isSubmitting());

    s.controller->submitEmail();
    s.controller->emailSubmit();
    s.controller->signInWithGoogle();
    s.controller->signInWithApple();
    // The four calls above left no trace: the guard is in the controller, so it also holds for
    // Return, which no disabled button would stop.
    QCOMPARE(s.actions.operations(), QStringList{"quickAuth"});

    // The refusal lets the flow carry on through sendCode, so the code step is reached within this
    // call.
    s.actions.release();
    QVERIFY(s.controller->isCodeStep());
    QVERIFY(!s.controller->isSubmitting());

    // During a verification: no second one, no browser sign-in; resend stays usable.
    s.actions.hold(QStringLiteral("verifyCode"));
    s.controller->setCode(QStringLiteral("123456"));
    s.controller->verify();
    QVERIFY(s.controller->isSubmitting());
    QVERIFY(!s.controller->canVerify());
    s.controller->verify();
    s.controller->verifySubmit();
    s.controller->signInWithGoogle();
    // Ends the cooldown so that the resend is allowed. It also runs past the 300 ms pause, which
    // shows that no automatic attempt is waiting behind the manual one.
    s.clock.advance(60s);
    s.controller->resendCode();
    QCOMPARE(s.actions.operations(),
             (QStringList{"quickAuth", "sendCode", "verifyCode", "resendCode"}));
    // Finishes the verification, the one held call. The resend was answered at once and did not
    // end the submitting state early.
    s.actions.release();
    QVERIFY(!s.controller->isSubmitting());
    QVERIFY(s.controller->canVerify());
}

void SignInScreenTest::googleAndAppleCallTheSession()
{
    Screen s;
    s.actions.setError(QStringLiteral("You've been signed out."));
    s.controller->signInWithGoogle();
    // Goes through right after the first, since a browser sign-in does not put the controller into
    // its submitting state.
    s.controller->signInWithApple();
    QCOMPARE(s.actions.operations(), (QStringList{"google", "apple"}));
    // The session's notice stays until an e-mail submission clears it.
    QCOMPARE(s.controller->error(), QStringLiteral("You've been signed out."));
    QVERIFY(!s.controller->isCodeStep());
}

void SignInScreenTest::screenGoneWhileAFlowRuns()
{
    Screen s;
    s.actions.hold(QStringLiteral("quickAuth"));
    s.controller->setEmail(QStringLiteral("ada@example.com"));
    s.controller->submitEmail();
    // The flow is suspended inside quickAuth while its controller is destroyed. When resumed, it
    // must notice this before it uses the controller again. Going on would record a sendCode and
    // start the cooldown timer, which the last two checks would catch.
    s.controller.reset();
    // The session's answer arrives after the screen has gone: nothing is sent on its behalf.
    s.actions.release();
    QCOMPARE(s.actions.operations(), QStringList{"quickAuth"});
    QCOMPARE(s.clock.activeTimerCount(), 0);
}

void SignInScreenTest::signInThroughTheStandInService()
{
    // The controller on the real session, against the stand-in service's code routes: a wrong
    // code typed is silent, the same code by the button says why, the mailed code signs in.
    test::SessionHarness h;
    StdoutCapture out;
    // Installed before the service starts to listen. The returned object tells the test which code
    // was mailed.
    auto emailRoutes = test::installEmailAuthRoutes(h.fake, h.routes);
    QVERIFY(h.listen());
    AuthService& auth = h.createAuth();
    // Records addresses instead of opening a browser.
    RecordingUrlOpener opener;
    BrowserSignIn browser(auth, h.keychain, h.config(), h.clock, h.network, opener);
    AuthSignInActions actions(auth, browser);
    SignInController screen(actions, h.clock);

    screen.setEmail(QStringLiteral("Ada@Example.com"));
    screen.submitEmail();
    // The answer comes over the network, so the submission is still open when the call returns,
    // unlike with the fake session.
    QVERIFY(screen.isSubmitting());
    QTRY_VERIFY_WITH_TIMEOUT(!screen.isSubmitting(), 10000);
    QVERIFY2(screen.error().isEmpty(), qPrintable(screen.error()));
    QVERIFY(screen.isCodeStep());
    // The code is found under the lower-case address although capitals were typed, so the address
    // was folded between the field and the service.
    const QString code = emailRoutes->lastCode(QStringLiteral("ada@example.com"));
    QCOMPARE(code.size(), 6);

    screen.setCode(emailRoutes->wrongCode(QStringLiteral("ada@example.com")));
    // The pause runs on the manual clock, while the request it starts runs in real time. Hence an
    // advance first and a wait after it.
    h.clock.advance(300ms);
    QVERIFY(screen.isSubmitting());
    QTRY_VERIFY_WITH_TIMEOUT(!screen.isSubmitting(), 10000);
    QVERIFY(screen.error().isEmpty());
    QVERIFY(!auth.isAuthenticated());
    // The code field still holds the wrong code, and the user's own request for it is not
    // silenced.
    screen.verify();
    QTRY_VERIFY_WITH_TIMEOUT(!screen.isSubmitting(), 10000);
    QCOMPARE(screen.error(), invalidCodeText);

    screen.setCode(code);
    h.clock.advance(300ms);
    // The session's state and the controller's are awaited one after the other, as they need not
    // change at the same moment.
    QTRY_VERIFY_WITH_TIMEOUT(auth.isAuthenticated(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!screen.isSubmitting(), 10000);
    QVERIFY(screen.error().isEmpty());
    QCOMPARE(auth.userEmail(), QStringLiteral("ada@example.com"));

    // The browser buttons go to the browser sign-in.
    screen.signInWithGoogle();
    QCOMPARE(opener.opened.size(), 1);
}

// ---------------------------------------------------------------------------- the QML screen

void SignInScreenTest::bothStepsRenderOffscreen()
{
    ManualClock clock;
    FakeSignInActions actions;
    SignInControllerFactory factory(actions, clock);
    QQuickView view;
    view.rootContext()->setContextProperty(QStringLiteral("signInControllers"), &factory);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(400, 500);
    view.setSource(QUrl(QStringLiteral("qrc:/quorvane/qml/SignInView.qml")));
    // Prints the QML errors first, because the comparison below would report just a status number.
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError& error : view.errors())
            qWarning().noquote() << error.toString();
    }
    QCOMPARE(view.status(), QQuickView::Ready);
    QQuickItem* root = view.rootObject();
    auto* controller = qobject_cast<SignInController*>(root->property("controller").value<QObject*>());
    QVERIFY(controller);
    // The screen owns its controller, so the controller goes away together with the screen.
    QCOMPARE(controller->parent(), root);
    view.show();
    view.requestActivate();
    // Key events and the active focus need an active window, so nothing is typed before this.
    QVERIFY(QTest::qWaitForWindowActive(&view));

    // Finds an item by its objectName. Both steps exist from the start and only their visibility
    // changes, so items of the hidden step are found as well.
    auto item = [root](const char* name) {
        return root->findChild<QQuickItem*>(QString::fromLatin1(name));
    };
    QVERIFY(item("emailStep")->isVisible());
    QVERIFY(!item("codeStep")->isVisible());
    QCOMPARE(item("stepTitle")->property("text").toString(),
             QStringLiteral("Sign in to your account"));
    QVERIFY(!item("signInError")->isVisible());
    QVERIFY(!test::saveScreen(&view, QStringLiteral("sign-in-email")).isEmpty());

    // Typing goes through the controller and back into the field.
    // Each step's field has the keyboard as soon as the step shows.
    QQuickItem* emailField = item("emailField");
    // Focus may arrive a little after the window becomes active, so it is awaited.
    QTRY_VERIFY(emailField->hasActiveFocus());
    typeText(&view, QStringLiteral("ada@example.com"));
    QCOMPARE(controller->email(), QStringLiteral("ada@example.com"));

    // A server's message is text, never markup.
    const QString markup = QStringLiteral("<b>Refused</b> <a href=\"https://evil.example\">x</a>");
    actions.setError(markup);
    QVERIFY(item("signInError")->isVisible());
    QCOMPARE(item("signInError")->property("text").toString(), markup);
    QCOMPARE(item("signInError")->property("textFormat").toInt(), int(Qt::PlainText));
    QVERIFY(!test::saveScreen(&view, QStringLiteral("sign-in-email-error")).isEmpty());

    // While submitting, the field and the three buttons are disabled.
    actions.hold(QStringLiteral("quickAuth"));
    // Return in the field takes the same way as a user's key press: through the QML into the
    // controller, where the held quickAuth keeps the submission open.
    QTest::keyClick(&view, Qt::Key_Return);
    QVERIFY(controller->isSubmitting());
    QVERIFY(!item("signInError")->isVisible());
    for (const char* name : {"emailField", "continueWithEmailButton", "continueWithGoogleButton",
                             "continueWithAppleButton"})
        QVERIFY2(!item(name)->isEnabled(), name);
    QVERIFY(item("emailSpinner")->isVisible());
    // The spinner fades in; give it its 250 ms before the picture is taken.
    QTest::qWait(300);
    QVERIFY(!test::saveScreen(&view, QStringLiteral("sign-in-email-submitting")).isEmpty());
    // The unscripted sendCode follows the refused quickAuth within this call, so the code step can
    // be checked without waiting.
    actions.release();

    QVERIFY(!item("emailStep")->isVisible());
    QVERIFY(item("codeStep")->isVisible());
    QCOMPARE(item("stepTitle")->property("text").toString(),
             QStringLiteral("Enter verification code"));
    QCOMPARE(item("noticeEmail")->property("text").toString(), QStringLiteral("ada@example.com"));
    QCOMPARE(item("resendLink")->property("text").toString(), QStringLiteral("Resend code in 60s"));
    QVERIFY(!item("resendLink")->isEnabled());
    QVERIFY(!item("verifyCodeButton")->isEnabled());

    // Letters typed into the code field do not stay there.
    QQuickItem* codeField = item("codeField");
    QTRY_VERIFY(codeField->hasActiveFocus());
    typeText(&view, QStringLiteral("12a3"));
    QCOMPARE(controller->code(), QStringLiteral("123"));
    // The field itself was corrected too. Checking the controller alone would miss a letter left
    // on the screen.
    QCOMPARE(codeField->property("text").toString(), QStringLiteral("123"));
    // The countdown follows the manual clock, so the time spent drawing and waiting does not
    // change the seconds shown.
    clock.advance(5s);
    QCOMPARE(item("resendLink")->property("text").toString(), QStringLiteral("Resend code in 55s"));
    QVERIFY(!test::saveScreen(&view, QStringLiteral("sign-in-code")).isEmpty());

    typeText(&view, QStringLiteral("456"));
    QVERIFY(item("verifyCodeButton")->isEnabled());
    // 5 + 55 = 60 seconds end the cooldown. The same step runs past the 300 ms pause after the
    // sixth digit, which is why verifyCode is the last operation below.
    clock.advance(55s);
    QCOMPARE(item("resendLink")->property("text").toString(),
             QStringLiteral("Didn't receive a code? Resend"));
    QVERIFY(item("resendLink")->isEnabled());
    QCOMPARE(actions.operations().last(), QStringLiteral("verifyCode"));
    QVERIFY(!test::saveScreen(&view, QStringLiteral("sign-in-code-ready")).isEmpty());

    // The G mark large enough to look at its curves.
    QVERIFY(!test::renderScreen(QUrl(QStringLiteral("qrc:/quorvane/qml/GoogleLogo.qml")), {},
                                QStringLiteral("google-logo"), QSize(240, 240))
                 .isEmpty());
}

void SignInScreenTest::codeNoticeShowsTheWholeAddress_data()
{
    QTest::addColumn<QString>("address");
    // True where the words and the address share a single line.
    QTest::addColumn<bool>("oneLine");
    QTest::addColumn<QString>("picture");
    QTest::newRow("short") << "ada@example.com" << true << "sign-in-code-short-address";
    // Elided in the middle before; now it is shown whole, beside the words where it fits.
    QTest::newRow("21 characters") << "ada.lovelace@mail.org" << true
                                   << "sign-in-code-21-characters";
    QTest::newRow("long") << "maximilian.alexander.hoffmann-rasmussen@students.example-university.org"
                          << false << "sign-in-code-long-address";
}

void SignInScreenTest::codeNoticeShowsTheWholeAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, oneLine);
    QFETCH(QString, picture);
    ScreenView screen;
    QVERIFY(screen.load());
    QQuickView& view = screen.view;
    QQuickItem* root = view.rootObject();
    SignInController* controller = screen.controller();
    controller->setEmail(address);
    // Without scripted replies the quick sign-in is refused and the code is sent, so the notice is
    // ready when this returns.
    controller->submitEmail();
    QVERIFY(controller->isCodeStep());
    auto item = [root](const char* name) {
        return root->findChild<QQuickItem*>(QString::fromLatin1(name));
    };
    QQuickItem* email = item("noticeEmail");
    QQuickItem* box = item("codeNotice");
    QVERIFY(!test::saveScreen(&view, picture).isEmpty());

    // Nothing of the address is cut: it wraps instead.
    QCOMPARE(email->property("text").toString(), address);
    QCOMPARE(email->property("elide").toInt(), int(Qt::ElideNone));
    QCOMPARE(email->property("truncated").toBool(), false);
    // Both must hold for one line: the address is not wrapped, and the box has put it beside the
    // words. An unwrapped address on a line of its own counts as false.
    QCOMPARE(email->property("lineCount").toInt() == 1 && box->property("oneLine").toBool(),
             oneLine);
    // Inside the box with its 12 of inset, and the box inside the screen.
    const QRectF inBox = email->mapRectToItem(box, QRectF(0, 0, email->width(), email->height()));
    // Measured in the box's coordinates, so the inset is checked the same way on the left and the
    // right.
    QVERIFY(inBox.left() >= 12 && inBox.right() <= box->width() - 12);
    // Half a pixel of tolerance, since text heights need not be whole numbers.
    QVERIFY(inBox.bottom() <= box->height() - 12 + 0.5);
    QVERIFY(box->width() <= root->width());
}

void SignInScreenTest::longestErrorKeepsEveryControlReachable()
{
    // The longest text the session sets (a disposable address refused) in the popover: every
    // control of the e-mail step is inside it (the popover grows when it has to).
    ManualClock clock;
    AppEvents events;
    test::FakeSession session;
    test::FakeSocket socket;
    // Ends loading before the model is made, so the sign-in screen is the first one loaded.
    session.setLoading(false);
    RootViewModel model(session, socket);
    Popover popover(clock, events, false);
    popover.setContent(QUrl(QStringLiteral("qrc:/quorvane/qml/ContentView.qml")),
                       {{QStringLiteral("authService"), QVariant::fromValue<QObject*>(&session)},
                        {QStringLiteral("rootView"), QVariant::fromValue<QObject*>(&model)}});
    popover.show(QRect(200, 0, 24, 24));
    // Set after the popover is open, so it has to adapt to the longer text while it is shown.
    session.setError(AuthService::temporaryAddressText());
    QQuickWindow* window = popover.window();
    QQuickItem* root = qobject_cast<QQuickView*>(window)->rootObject();
    // Looks the item up again on each try and tests for null before asking whether it is visible.
    QTRY_VERIFY(root->findChild<QQuickItem*>(QStringLiteral("signInError")) &&
                root->findChild<QQuickItem*>(QStringLiteral("signInError"))->isVisible());
    QVERIFY(!test::saveScreen(window, QStringLiteral("sign-in-longest-error")).isEmpty());
    for (const char* name : {"emailField", "signInError", "continueWithEmailButton",
                             "continueWithGoogleButton", "continueWithAppleButton"}) {
        QQuickItem* control = root->findChild<QQuickItem*>(QString::fromLatin1(name));
        QVERIFY2(control && control->isVisible(), name);
        // Scene coordinates are those of the window, so a control counts as inside when it lies
        // between 0 and the window's height.
        const QRectF at = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        QVERIFY2(at.top() >= 0 && at.bottom() <= window->height(), name);
    }
}

void SignInScreenTest::browserThatCannotBeOpenedShowsAnError()
{
    // xdg-open ends with "no browser" (its exit status 3): the sign-in screen says so.
    QTemporaryDir bin;
    const QString failing = bin.filePath(QStringLiteral("xdg-open"));
    {
        // The inner block closes the file before it is run. Linux refuses to execute a file that
        // is still open for writing.
        QFile script(failing);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 3\n");
    }
    // The shell has to read the script as well as be allowed to run it, so both permissions are
    // set.
    QFile::setPermissions(failing, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString succeeding = bin.filePath(QStringLiteral("opens"));
    {
        QFile script(succeeding);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 0\n");
    }
    QFile::setPermissions(succeeding, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    test::SessionHarness h;
    QVERIFY(h.listen());
    AuthService& auth = h.createAuth();
    // A failed start is reported through this callback into the session's error, and from there
    // the controller shows it.
    BrowserOpener opener([&auth] { auth.setError(BrowserOpener::failureText()); });
    opener.setProgram(succeeding);
    BrowserSignIn browser(auth, h.keychain, h.config(), h.clock, h.network, opener);
    AuthSignInActions actions(auth, browser);
    SignInController screen(actions, h.clock);

    screen.signInWithGoogle();
    // Shows that nothing happens, so there is no change to wait for. It gives the program time to
    // end and a wrong report time to arrive.
    QTest::qWait(200);
    QVERIFY(screen.error().isEmpty());

    opener.setProgram(failing);
    screen.signInWithApple();
    // The exit status is known only when the process has ended, some time after the call returned.
    QTRY_COMPARE(screen.error(), BrowserOpener::failureText());

    // Anything but a web address is never handed to the program.
    auth.clearError();
    // The failing program is still set. Had it been started, its error would have come back during
    // the wait, so the empty text below confirms the refusal.
    QVERIFY(!opener.open(QUrl(QStringLiteral("file:///etc/passwd"))));
    QTest::qWait(200);
    QVERIFY(auth.error().isEmpty());
}

void SignInScreenTest::messagesReachTheAccessibilityTree_data()
{
    // What the session says when the screen opens.
    QTest::addColumn<QString>("notice");
    QTest::newRow("forced sign-out") << AuthService::signedOutNotice();
    QTest::newRow("keyring's reason") << KeyringNotice::signedOutReason();
}

void SignInScreenTest::messagesReachTheAccessibilityTree()
{
    // A screen reader finds each message as text; one that answers what the user did is an
    // alert, so that it is announced.
    QFETCH(QString, notice);
    ScreenView screen;
    // Set before the screen is loaded, so the text is already there when the controller is made
    // and answers nothing the user did.
    screen.actions.setError(notice);
    QVERIFY(screen.load());
    QQuickView& view = screen.view;
    FakeSignInActions& actions = screen.actions;
    SignInController* controller = screen.controller();
    QVERIFY(controller);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto tree = [&view] { return qPrintable(test::describe(test::shownAccessibleNodes(&view))); };

    // Exactly one node carries the text, with a plain text role. A second node would make a screen
    // reader read it twice.
    QCOMPARE(test::rolesNamed(&view, notice), QList{QAccessible::StaticText});
    QVERIFY(!controller->errorAnswersAction());
    QVERIFY(!test::saveScreen(&view, QStringLiteral("sign-in-notice-accessible")).isEmpty());
    // A browser sign-in leaves the notice as it was: still a notice.
    controller->signInWithGoogle();
    QCOMPARE(test::rolesNamed(&view, notice), QList{QAccessible::StaticText});

    // The answer to a submission is an alert.
    actions.script(QStringLiteral("quickAuth"),
                   failing(cognito(CognitoError::rateLimited)));
    controller->setEmail(QStringLiteral("ada@example.com"));
    controller->submitEmail();
    // The same error line now holds an answer to the user, and this flag is what separates the two
    // cases.
    QVERIFY(controller->errorAnswersAction());
    QVERIFY2(test::rolesNamed(&view, notice).isEmpty(), tree());
    QVERIFY2(test::hasAccessible(&view, QAccessible::AlertMessage,
                                 SignInController::submitRateLimitedText),
             tree());
    controller->setEmail(QString());
    // The empty address is turned down by the controller itself, without a call to the session,
    // and is an alert all the same.
    controller->submitEmail();
    QVERIFY2(test::hasAccessible(&view, QAccessible::AlertMessage,
                                 SignInController::emptyEmailText),
             tree());

    // The code step says where the code went, as one sentence, and its errors are alerts too.
    controller->setEmail(QStringLiteral("ada@example.com"));
    controller->submitEmail();
    QVERIFY(controller->isCodeStep());
    QVERIFY2(test::hasAccessible(&view, QAccessible::AlertMessage,
                                 QStringLiteral("Code sent to ada@example.com")),
             tree());
    // The address must not be a node of its own, as the sentence above already contains it.
    QVERIFY(test::rolesNamed(&view, QStringLiteral("ada@example.com")).isEmpty());
    actions.script(QStringLiteral("verifyCode"), wrongCode());
    controller->setCode(QStringLiteral("123456"));
    // Asked for by the user on purpose: an automatic attempt with the same wrong code would show
    // no message.
    controller->verify();
    QVERIFY2(test::hasAccessible(&view, QAccessible::AlertMessage, invalidCodeText), tree());
    QVERIFY(!test::saveScreen(&view, QStringLiteral("sign-in-code-error-accessible")).isEmpty());
}

QTEST_MAIN(SignInScreenTest)
#include "test_signin_screen.moc"
