// The job card's rules as tables (apply area, skills row, logo initial, web addresses), the
// push banner's visibility and the tab at appearance, then the card's and the context menu's
// actions through the screen controller against the stand-in service.

#include "feed/FeedScreenController.h"
#include "feed/FeedViewsFixture.h"
#include "feed/JobCardRules.h"
#include "platform/NotificationPermission.h"

#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;

// QTest keeps table values by metatype, so the enum, and the optional status below, must be
// declared before they can be columns.
Q_DECLARE_METATYPE(quorvane::ApplyArea)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Stands in for the push service: where the permission stands and the calls the banner makes.
class FakePush final : public NotificationPermission {
public:
    // The status text and the authorized flag are set separately. The enable tests use the text to
    // steer the first step, asking or opening settings, and the flag to say whether permission
    // arrived during the wait.
    QString authorizationStatus = QStringLiteral("notDetermined");
    bool authorized = false;
    // Calls in the order made, so a test can check both what was called and what came first.
    QStringList calls;
    QString authorizationStatusText() const override { return authorizationStatus; }
    bool isAuthorized() const override { return authorized; }
    void requestPermission() override { calls << QStringLiteral("requestPermission"); }
    void openNotificationSettings() override { calls << QStringLiteral("openSettings"); }
};

// The screen services with `push` as the push service.
FeedScreenServices withPush(FeedScreenServices services, NotificationPermission* push)
{
    // The services arrive by value, so only this copy gets the push service. The pointer is not
    // owned; tests declare the FakePush before the controller so that it is destroyed after it.
    services.push = push;
    return services;
}

} // namespace

// Each slot builds its own fixture or a bare controller, so no state passes from one test to the
// next and they can run in any order or alone.
class FeedCardTest : public QObject {
    Q_OBJECT

private slots:
    // QTest pairs slots by name: the _data slot fills the table, then the slot without the suffix
    // runs once per row. Renaming one of a pair breaks the link.
    void applyArea_data();
    void applyArea();
    void skills_data();
    void skills();
    void initial_data();
    void initial();
    void badge_data();
    void badge();
    void webAddress_data();
    void webAddress();
    void graphemes();
    void bannerVisibility_data();
    void bannerVisibility();
    void tabAtAppearance();

    void bannerDismissHidesForADay();
    void bannerDayCountsFractionsOfASecond();
    void bannerStatusAsNameOrIndex();
    void enableAsksThenOpensSettings();
    void enableWithPermissionDeniedOpensSettings();
    void enableGrantedInTimeOpensNothing();
    void openAndDownvoteEvents();
    void openInBrowserOnlyWebAddresses();
    void copyLinkOnlyWebAddresses();
    void shareCopiesTheShareLink();
    void shareFailureCopiesTheJobAddress();
    void shareWithNothingWebToCopy();
    void webAppButton();
};

// ---------------------------------------------------------------------------- apply area

void FeedCardTest::applyArea_data()
{
    // The first five columns are the inputs and the last three the expected choice. The rows fix
    // the order of the checks: application, then apply status, then the applied flag, then support
    // and the number of resumes.
    QTest::addColumn<bool>("application");
    QTest::addColumn<std::optional<QString>>("status");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<int>("resumes");
    QTest::addColumn<ApplyArea>("area");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("tooltip");

    // An empty optional means no apply state at all, which the rules treat differently from a
    // status they don't know.
    const std::optional<QString> none;
    auto s = [](const char* text) { return std::optional<QString>(QString::fromLatin1(text)); };

    // Status and applied would each give the applied pill; the application still leaves the area
    // empty.
    QTest::newRow("application wins over everything")
        << true << s("submitted") << true << true << 0 << ApplyArea::none << "" << false;
    QTest::newRow("application, no apply state")
        << true << none << false << true << 3 << ApplyArea::none << "" << false;
    QTest::newRow("submitted") << false << s("submitted") << false << true << 0
                               << ApplyArea::appliedPill << "" << true;
    QTest::newRow("confirmed") << false << s("confirmed") << false << true << 0
                               << ApplyArea::appliedPill << "" << true;
    QTest::newRow("submitted_unconfirmed") << false << s("submitted_unconfirmed") << false << true
                                           << 0 << ApplyArea::appliedPill << "" << true;
    // "filling" is not one of the submitted statuses, yet the applied flag turns it into the
    // applied pill. The tooltip shows because an apply state is present; compare the row for
    // applied without state.
    QTest::newRow("state present and job applied")
        << false << s("filling") << true << true << 0 << ApplyArea::appliedPill << "" << true;
    // The pill's text is not always the status in capitals: "bot_blocked" reads FAILED and
    // "non_english" reads SKIPPED.
    QTest::newRow("bot_blocked is FAILED") << false << s("bot_blocked") << false << true << 0
                                           << ApplyArea::outcomePill << "FAILED" << false;
    QTest::newRow("failed") << false << s("failed") << false << true << 0 << ApplyArea::outcomePill
                            << "FAILED" << false;
    QTest::newRow("expired") << false << s("expired") << false << true << 0
                             << ApplyArea::outcomePill << "EXPIRED" << false;
    QTest::newRow("non_english is SKIPPED") << false << s("non_english") << false << true << 0
                                            << ApplyArea::outcomePill << "SKIPPED" << false;
    // Statuses match case-sensitively, so "FAILED" is handled like any unknown status and falls to
    // the progress pill.
    QTest::newRow("upper-case FAILED is no outcome")
        << false << s("FAILED") << false << true << 0 << ApplyArea::progressPill << "" << false;
    QTest::newRow("queuing") << false << s("queuing") << false << true << 0
                             << ApplyArea::progressPill << "" << false;
    // Support is false here and the progress pill still shows: any apply state is looked at before
    // support is.
    QTest::newRow("unknown status")
        << false << s("whatever") << false << false << 0 << ApplyArea::progressPill << "" << false;
    QTest::newRow("applied without state: no tooltip")
        << false << none << true << true << 0 << ApplyArea::appliedPill << "" << false;
    QTest::newRow("no resumes: button")
        << false << none << false << true << 0 << ApplyArea::applyButton << "" << false;
    QTest::newRow("one resume: button")
        << false << none << false << true << 1 << ApplyArea::applyButton << "" << false;
    // The menu starts at two resumes. With none or one there is nothing to choose between, so the
    // plain button stays.
    QTest::newRow("two resumes: menu")
        << false << none << false << true << 2 << ApplyArea::resumeMenu << "" << false;
    // Two resumes would give the menu, but without support nothing is offered.
    QTest::newRow("unsupported: nothing")
        << false << none << false << false << 2 << ApplyArea::none << "" << false;
}

void FeedCardTest::applyArea()
{
    QFETCH(bool, application);
    QFETCH(std::optional<QString>, status);
    QFETCH(bool, applied);
    QFETCH(bool, supported);
    QFETCH(int, resumes);
    QFETCH(ApplyArea, area);
    QFETCH(QString, outcome);
    QFETCH(bool, tooltip);

    // Filled by position, so these values must stay in the order of the struct's fields.
    ApplyAreaInput input{application, status, applied, supported, resumes};
    const ApplyAreaChoice choice = chooseApplyArea(input);
    // Compared by name, so a failing row prints the areas in words and not as bare enum values.
    QCOMPARE(applyAreaName(choice.area), applyAreaName(area));
    QCOMPARE(choice.outcomeText, outcome);
    QCOMPARE(choice.showsNoteTooltip, tooltip);

    // The same through the controller, as QML asks (an empty status is no apply state).
    FeedScreenController controller({});
    // The map carries the area as its name. The tooltip is checked only on the direct call above.
    const QVariantMap map =
        controller.applyArea(application, status.value_or(QString()), applied, supported, resumes);
    QCOMPARE(map.value("area").toString(), applyAreaName(area));
    QCOMPARE(map.value("outcomeText").toString(), outcome);
}

// ---------------------------------------------------------------------------- skills, initial

void FeedCardTest::skills_data()
{
    // At most three chips are shown, and "more" is skillCount minus the number of skills
    // delivered, left empty when that is zero or less.
    QTest::addColumn<QStringList>("skills");
    QTest::addColumn<int>("skillCount");
    QTest::addColumn<QStringList>("chips");
    QTest::addColumn<QString>("more");

    QTest::newRow("none") << QStringList{} << 0 << QStringList{} << "";
    QTest::newRow("none delivered, more known") << QStringList{} << 4 << QStringList{} << "+4";
    // Two delivered skills have no chip, yet there is no "+2": 5 known minus 5 delivered is 0.
    QTest::newRow("five of five") << QStringList{"a", "b", "c", "d", "e"} << 5
                                  << QStringList{"a", "b", "c"} << "";
    QTest::newRow("two of six") << QStringList{"Go", "SQL"} << 6 << QStringList{"Go", "SQL"}
                                << "+4";
    // 7 - 4 gives "+3". Counting from the three chips shown would give "+4".
    QTest::newRow("four of seven counts the delivered four")
        << QStringList{"a", "b", "c", "d"} << 7 << QStringList{"a", "b", "c"} << "+3";
    // 1 - 2 is negative, so no text appears rather than "+-1". Both delivered skills still get
    // their chips.
    QTest::newRow("count below delivered")
        << QStringList{"a", "b"} << 1 << QStringList{"a", "b"} << "";
}

void FeedCardTest::skills()
{
    QFETCH(QStringList, skills);
    QFETCH(int, skillCount);
    QFETCH(QStringList, chips);
    QFETCH(QString, more);
    const SkillsRow row = skillsRow(skills, skillCount);
    QCOMPARE(row.chips, chips);
    QCOMPARE(row.moreText, more);
}

void FeedCardTest::initial_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("initial");
    QTest::newRow("plain") << "acme"
                           << "A";
    QTest::newRow("empty") << ""
                           << "";
    // The letter and its combining accent are one grapheme. Taking only the first QChar would lose
    // the accent; upper-casing must keep it too.
    QTest::newRow("accent composed of two code points")
        << QString::fromUtf8("e\u0301cole") << QString::fromUtf8("E\u0301");
    // Woman, zero-width joiner and laptop make five UTF-16 units but one visible character, which
    // has to come through whole.
    QTest::newRow("emoji") << QString::fromUtf8("👩‍💻 Labs")
                           << QString::fromUtf8("👩‍💻");
    // The name is not parsed as markup, so its first character is the angle bracket and not the
    // "x" inside the tag.
    QTest::newRow("markup stays text") << "<b>x</b>"
                                       << "<";
}

void FeedCardTest::initial()
{
    QFETCH(QString, company);
    QFETCH(QString, initial);
    QCOMPARE(companyInitial(company), initial);
}

void FeedCardTest::badge_data()
{
    QTest::addColumn<QVariantMap>("application");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("color");
    // No application gives an empty label and an empty colour, not a default badge.
    QTest::newRow("none") << QVariantMap{} << ""
                          << "";
    QTest::newRow("submitted") << QVariantMap{{"status", "submitted"}} << "APPLIED"
                               << "#2f8d6a";
    // The pipeline stage takes over from the status: "submitted" alone would read APPLIED.
    QTest::newRow("offer stage") << QVariantMap{{"status", "submitted"}, {"pipelineStage", "offer"}}
                                 << "OFFER"
                                 << "#1e40af";
    // The status is a made-up one, so the label can only have come from the stage.
    QTest::newRow("interviewing") << QVariantMap{{"status", "x"}, {"pipelineStage", "interviewing"}}
                                  << "INTERVIEW"
                                  << "#3b82f6";
    // Closing outranks the submitted status, which would otherwise read APPLIED.
    QTest::newRow("closed") << QVariantMap{{"status", "submitted"}, {"isClosed", true}}
                            << "REJECTED"
                            << "#940c00";
    QTest::newRow("ineligible") << QVariantMap{{"status", "skipped"}, {"isIneligible", true}}
                                << "NOT ELIGIBLE"
                                << "#a89ea8";
    // "timeout" has no wording of its own and reads FAILED, in the same colour as NOT ELIGIBLE.
    QTest::newRow("failed") << QVariantMap{{"status", "timeout"}} << "FAILED"
                            << "#a89ea8";
}

void FeedCardTest::badge()
{
    QFETCH(QVariantMap, application);
    QFETCH(QString, label);
    QFETCH(QString, color);
    // Empty services are enough here, since the badge is worked out from the map passed in.
    FeedScreenController controller({});
    const QVariantMap look = controller.applicationBadge(application);
    QCOMPARE(look.value("label").toString(), label);
    QCOMPARE(look.value("color").toString(), color);
}

void FeedCardTest::webAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("web");
    QTest::newRow("https") << "https://jobs.example.com/1" << true;
    QTest::newRow("http") << "http://jobs.example.com/1" << true;
    // Schemes compare without regard to case.
    QTest::newRow("upper-case scheme") << "HTTPS://jobs.example.com" << true;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("custom scheme") << "trelvinoscap://callback?code=1" << false;
    // The right scheme is not enough; the address must also name a host.
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("plain words") << "not a link" << false;
}

void FeedCardTest::webAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, web);
    QCOMPARE(isWebAddress(text), web);
}

void FeedCardTest::graphemes()
{
    // A null string counts as zero graphemes.
    QCOMPARE(graphemeCount(QString()), 0);
    QCOMPARE(graphemeCount(QStringLiteral("abc")), 3);
    // Three emoji and two joiners are eight UTF-16 units but one grapheme. The flag below is two
    // regional indicators forming one grapheme, so with the "x" the count is 2.
    QCOMPARE(graphemeCount(QString::fromUtf8("👨‍👩‍👧")), 1);
    QCOMPARE(graphemeCount(QString::fromUtf8("🇫🇷x")), 2);
}

// ---------------------------------------------------------------------------- banner, tab

void FeedCardTest::bannerVisibility_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("status");
    QTest::addColumn<double>("dismissedAt");
    QTest::addColumn<bool>("visible");

    // In seconds, and the same number bannerVisibility() passes as the current time. The two must
    // change together, as the dismissal rows are offsets from it.
    const double now = 1'800'000'000;
    // A denied permission would show the banner, but being signed out comes first.
    QTest::newRow("signed out, denied") << false << "denied" << 0.0 << false;
    QTest::newRow("not determined") << true << "notDetermined" << 0.0 << true;
    QTest::newRow("denied") << true << "denied" << 0.0 << true;
    // A status name the code doesn't know shows the banner, as if push were off.
    QTest::newRow("unknown status counts as off") << true << "somethingNew" << 0.0 << true;
    QTest::newRow("authorized") << true << "authorized" << 0.0 << false;
    QTest::newRow("provisional") << true << "provisional" << 0.0 << false;
    QTest::newRow("ephemeral") << true << "ephemeral" << 0.0 << false;
    QTest::newRow("closed 86399 s ago") << true << "denied" << now - 86399 << false;
    // The day ends at exactly 86400 s: one second earlier, in the row above, the banner is still
    // hidden.
    QTest::newRow("closed 86400 s ago") << true << "denied" << now - 86400 << true;
    // A stamp ahead of the clock gives an elapsed time of -10 s, which is under a day, so the
    // banner stays hidden.
    QTest::newRow("closed in the future") << true << "denied" << now + 10 << false;
    QTest::newRow("negative stamp counts as never") << true << "denied" << -5.0 << true;
}

void FeedCardTest::bannerVisibility()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, status);
    QFETCH(double, dismissedAt);
    QFETCH(bool, visible);
    const double now = 1'800'000'000;
    // The name goes through the same parsing as in the app, so the rows test the mapping and the
    // rule together.
    QCOMPARE(isPushBannerVisible(signedIn, pushAuthorizationFromName(status), dismissedAt, now),
             visible);
}

void FeedCardTest::tabAtAppearance()
{
    // The namespace is needed: inside the class, the slot of the same name hides the free
    // function.
    QCOMPARE(quorvane::tabAtAppearance(FeedTab::notifications), FeedTab::tovrak);
    QCOMPARE(quorvane::tabAtAppearance(FeedTab::tovrak), FeedTab::tovrak);
    FeedScreenController controller({});
    // The controller takes and returns tabs by name, so both directions of the conversion are
    // covered too.
    QCOMPARE(controller.tabAtAppearance(QStringLiteral("notifications")), QStringLiteral("tovrak"));
    QCOMPARE(controller.tabAtAppearance(QStringLiteral("tovrak")), QStringLiteral("tovrak"));
}

void FeedCardTest::bannerDismissHidesForADay()
{
    // start() is not called: the banner needs only the clock and the preferences, and no request
    // is made.
    FeedViewsFixture f;
    FeedScreenController controller(f.screenServices());
    QVERIFY(controller.isBannerVisible(true, QStringLiteral("denied")));
    controller.dismissBanner();
    // The stamp goes to the preferences as seconds since the epoch. Whole seconds match here
    // because the clock has not been given a fraction, as it is in the next test.
    QCOMPARE(f.h.preferences.value(FeedScreenController::bannerDismissedKey).toDouble(),
             double(f.h.clock.now().toSecsSinceEpoch()));
    QVERIFY(!controller.isBannerVisible(true, QStringLiteral("denied")));

    using namespace std::chrono_literals;
    // 86399 s after closing the banner is still hidden; one more second completes the 86400 and it
    // returns. appeared() follows each move, as when the screen comes back into view.
    f.h.clock.advance(86399s);
    controller.appeared();
    QVERIFY(!controller.isBannerVisible(true, QStringLiteral("denied")));
    f.h.clock.advance(1s);
    controller.appeared();
    QVERIFY(controller.isBannerVisible(true, QStringLiteral("denied")));

    // The stamp outlives the screen.
    FeedScreenController next(f.screenServices());
    // The new controller shares nothing with the first but the fixture's preferences, so an equal
    // stamp must have been read from there.
    QCOMPARE(next.bannerDismissedAt(), controller.bannerDismissedAt());
}

void FeedCardTest::bannerDayCountsFractionsOfASecond()
{
    using namespace std::chrono_literals;
    FeedViewsFixture f;
    // Closing at .9 of a second is what makes truncated and exact times disagree below.
    const QDateTime closedAt = f.h.clock.now().addMSecs(900);
    f.h.clock.setNow(closedAt);
    FeedScreenController controller(f.screenServices());
    controller.dismissBanner();
    const double stamp = double(closedAt.toMSecsSinceEpoch()) / 1000.0;
    QCOMPARE(controller.bannerDismissedAt(), stamp);
    QCOMPARE(controller.nowSeconds(), stamp);

    // 86399.5 s later the day is not over, though the whole seconds differ by 86400.
    f.h.clock.advance(86399s + 500ms);
    // Closed at N.9, the clock now stands at N+86400.4. Whole seconds would differ by 86400 and
    // show the banner, while the true gap is 86399.5 s.
    controller.appeared();
    QVERIFY(!controller.isBannerVisible(true, QStringLiteral("denied")));
    // Checks the stored stamp as well. Had the preferences kept only N, this controller would see
    // 86400.4 s gone and show the banner.
    FeedScreenController reopened(f.screenServices());
    QCOMPARE(reopened.bannerDismissedAt(), stamp);
    QVERIFY(!reopened.isBannerVisible(true, QStringLiteral("denied")));
    f.h.clock.advance(500ms);
    controller.appeared();
    QVERIFY(controller.isBannerVisible(true, QStringLiteral("denied")));
}

void FeedCardTest::bannerStatusAsNameOrIndex()
{
    FeedScreenController controller({});
    // The status may also come as a number, and must then give the same answer as the matching
    // name in the visibility table.
    QVERIFY(controller.isBannerVisible(true, QVariant(0)));  // not determined
    QVERIFY(controller.isBannerVisible(true, QVariant(1)));  // denied
    QVERIFY(!controller.isBannerVisible(true, QVariant(2))); // authorized
    QVERIFY(!controller.isBannerVisible(true, QVariant(4))); // ephemeral
    QVERIFY(controller.isBannerVisible(true, QVariant()));   // no push service
    // Index 1 showed the banner above; signed out, it does not.
    QVERIFY(!controller.isBannerVisible(false, QVariant(1)));
}

void FeedCardTest::enableAsksThenOpensSettings()
{
    using namespace std::chrono_literals;
    FeedViewsFixture f;
    FakePush push;
    FeedScreenController controller(withPush(f.screenServices(), &push));
    controller.enablePush();
    QCOMPARE(push.calls, QStringList{"requestPermission"});
    // The settings open exactly 2000 ms after the request if permission has not come: nothing at
    // 1999 ms, the second call at the next millisecond. The wait runs on the manual clock, so the
    // test doesn't sleep.
    f.h.clock.advance(1999ms);
    QCOMPARE(push.calls.size(), 1);
    f.h.clock.advance(1ms);
    QCOMPARE(push.calls, (QStringList{"requestPermission", "openSettings"}));
}

void FeedCardTest::enableWithPermissionDeniedOpensSettings()
{
    FeedViewsFixture f;
    FakePush push;
    FeedScreenController controller(withPush(f.screenServices(), &push));
    // Changed after the controller was built, so this passes only if the status is read when
    // enablePush() runs.
    push.authorizationStatus = QStringLiteral("denied");
    controller.enablePush();
    // Once permission is denied the request is skipped, and the settings open at once without the
    // two-second wait.
    QCOMPARE(push.calls, QStringList{"openSettings"});
    FeedScreenController withoutPush(f.screenServices());
    withoutPush.enablePush(); // no push service: nothing
}

void FeedCardTest::enableGrantedInTimeOpensNothing()
{
    using namespace std::chrono_literals;
    FeedViewsFixture f;
    FakePush push;
    FeedScreenController controller(withPush(f.screenServices(), &push));
    controller.enablePush();
    // Granted between the request and the two-second check. The status text stays "notDetermined",
    // so it is the flag that stops the settings from opening.
    push.authorized = true;
    // Well past the 2 s mark, so the check has had its chance to run.
    f.h.clock.advance(3s);
    QCOMPARE(push.calls, QStringList{"requestPermission"});
}

// ---------------------------------------------------------------------------- card actions

void FeedCardTest::openAndDownvoteEvents()
{
    FeedViewsFixture f;
    FeedScreenController controller(f.screenServices());
    controller.jobOpened(7, QStringLiteral("Acme"));
    // An invalid QVariant stands for a card without a notification; the event then carries
    // notification_id 0 rather than leaving the key out.
    controller.jobDownvoted(7, QVariant(), QStringLiteral("Acme"), QStringLiteral("Engineer"),
                            false);
    // The last argument turns the same event into an "undo" of the downvote.
    controller.jobDownvoted(7, QVariant(qint64(42)), QStringLiteral("Acme"),
                            QStringLiteral("Engineer"), true);

    QCOMPARE(f.events.size(), 3);
    QCOMPARE(f.events[0].name, QStringLiteral("Job Opened"));
    // Whole maps are compared, so an extra or missing property fails as well as a wrong value.
    QCOMPARE(f.events[0].properties,
             (QVariantMap{{"source", "feed"}, {"job_id", qint64(7)}, {"company_name", "Acme"}}));
    QCOMPARE(f.events[1].name, QStringLiteral("Job Downvoted"));
    QCOMPARE(f.events[1].properties, (QVariantMap{{"source", "feed"},
                                                  {"job_id", qint64(7)},
                                                  {"notification_id", qint64(0)},
                                                  {"company_name", "Acme"},
                                                  {"job_title", "Engineer"},
                                                  {"action", "downvote"}}));
    QCOMPARE(f.events[2].properties.value("notification_id").toLongLong(), 42);
    QCOMPARE(f.events[2].properties.value("action").toString(), QStringLiteral("undo"));
    // QVariant equality converts between number types, so the maps above would also match a plain
    // int. This pins job_id to a 64-bit integer.
    QCOMPARE(f.events[2].properties.value("job_id").typeId(), QMetaType::LongLong);
}

void FeedCardTest::openInBrowserOnlyWebAddresses()
{
    FeedViewsFixture f;
    FeedScreenController controller(f.screenServices());
    controller.openJobInBrowser(3, QStringLiteral("https://jobs.example.com/3"),
                                QStringLiteral("Acme"));
    // Refused by the opener's check, yet still counted as an open below.
    controller.openJobInBrowser(4, QStringLiteral("javascript:alert(1)"), QStringLiteral("Evil"));
    QCOMPARE(f.opener.opened, QList<QUrl>{QUrl("https://jobs.example.com/3")});
    // The event goes out either way, as the menu's open does.
    QCOMPARE(f.eventsNamed("Job Opened").size(), 2);
    // Index 1 is the refused address's event. Its source is "context_menu", where jobOpened()
    // sends "feed".
    QCOMPARE(f.events[1].properties.value("source").toString(), QStringLiteral("context_menu"));
}

void FeedCardTest::copyLinkOnlyWebAddresses()
{
    FeedViewsFixture f;
    FeedScreenController controller(f.screenServices());
    controller.copyJobLink(3, QStringLiteral("https://jobs.example.com/3"), QStringLiteral("Acme"));
    controller.copyJobLink(4, QStringLiteral("file:///etc/passwd"), QStringLiteral("Evil"));
    QCOMPARE(f.copied, QStringList{"https://jobs.example.com/3"});
    // Unlike opening in the browser, a refused address sends no event here.
    QCOMPARE(f.eventsNamed("Job Link Copied").size(), 1);
    QCOMPARE(
        f.events[0].properties,
        (QVariantMap{{"source", "context_menu"}, {"job_id", qint64(3)}, {"company_name", "Acme"}}));
}

void FeedCardTest::shareCopiesTheShareLink()
{
    FeedViewsFixture f;
    // Sharing makes a real request, so unlike the tests above this one needs the service listening
    // and a signed-in session.
    QVERIFY(f.start());
    f.rest->jobs = {RestRoutes::makeJob(11, "Engineer", "Acme", f.h.clock.now())};
    FeedScreenController controller(f.screenServices());
    // Connected before the call, so the signal can't be missed however soon it comes.
    QSignalSpy finished(&controller, &FeedScreenController::shareFinished);
    controller.shareJob(11, QStringLiteral("https://jobs.example.com/11"), QStringLiteral("Acme"));
    // The reply arrives over the network and not by the manual clock, so this runs the event loop
    // for up to 10 s of real time.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished[0][0].toLongLong(), 11);
    // The second argument says whether something was copied, which is what lets the card show
    // "Copied".
    QCOMPARE(finished[0][1].toBool(), true);
    QCOMPARE(f.copied.size(), 1);
    // Only the start of the link is checked, as the rest is made by the service.
    QVERIFY2(f.copied[0].startsWith(f.rest->shareOrigin), qPrintable(f.copied[0]));
    QCOMPARE(f.eventsNamed("Job Shared").size(), 1);
    QCOMPARE(f.events[0].properties,
             (QVariantMap{{"source", "feed"}, {"job_id", qint64(11)}, {"company_name", "Acme"}}));
}

void FeedCardTest::shareFailureCopiesTheJobAddress()
{
    FeedViewsFixture f;
    QVERIFY(f.start());
    // The scripted reply makes the share request fail, which forces the fallback.
    f.h.fake.enqueue("POST", RestRoutes::sharePath(12), ScriptedReply::text(500, "boom"));
    FeedScreenController controller(f.screenServices());
    QSignalSpy finished(&controller, &FeedScreenController::shareFinished);
    controller.shareJob(12, QStringLiteral("https://jobs.example.com/12"), QStringLiteral("Acme"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    // Still true: the job's own address was copied in place of a share link. The event is kept for
    // real shares, so none goes out.
    QCOMPARE(finished[0][1].toBool(), true);
    QCOMPARE(f.copied, QStringList{"https://jobs.example.com/12"});
    QVERIFY(f.eventsNamed("Job Shared").isEmpty());
}

void FeedCardTest::shareWithNothingWebToCopy()
{
    // A share link that is not a web address is not copied, nor a job address that is not one:
    // the card then shows no "Copied".
    FeedViewsFixture f;
    QVERIFY(f.start());
    // The request itself succeeds with status 200; it is the address inside the reply that is
    // unusable.
    f.h.fake.enqueue("POST", RestRoutes::sharePath(13),
                     ScriptedReply::json(200, QJsonObject{{"share_id", "s"},
                                                          {"share_url", "javascript:alert(1)"}}));
    FeedScreenController controller(f.screenServices());
    QSignalSpy finished(&controller, &FeedScreenController::shareFinished);
    controller.shareJob(13, QStringLiteral("ftp://x/13"), QStringLiteral("Acme"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    // The signal comes even when nothing was copied, so the caller learns that the share has
    // ended.
    QCOMPARE(finished[0][1].toBool(), false);
    QVERIFY(f.copied.isEmpty());
    QVERIFY(f.eventsNamed("Job Shared").isEmpty());
}

void FeedCardTest::webAppButton()
{
    FeedViewsFixture f;
    // Kept as a local so that the second controller can differ in its origin alone.
    FeedScreenServices services = f.screenServices();
    FeedScreenController controller(services);
    controller.openWebApp();
    QCOMPARE(f.opener.opened, QList<QUrl>{QUrl("https://app.quorvane.test")});
    // The configured origin passes the same web-address check as a job's link, so a custom scheme
    // is not opened.
    services.webAppOrigin = QStringLiteral("trelvinoscap://callback");
    FeedScreenController other(services);
    other.openWebApp();
    // Both controllers share the fixture's opener; the one entry is the first controller's.
    QCOMPARE(f.opener.opened.size(), 1);
}

// Supplies main() and the application object whose event loop the share tests wait on. The moc
// include below is needed because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(FeedCardTest)
#include "test_feed_card.moc"
