/*
 * Exercises the update checker from feed text to visible window. The parsing and version tests
 * call plain functions. Most others build a Fixture, in which a real network client reads the feed
 * from a local fake server while time moves only when the manual clock is advanced. The usual path
 * is to adjust settings or releases, call make(), then start a check through runDueChecks() for a
 * scheduled one or userCheck() for the user's. Outcomes are read from the backend state, the
 * window's QML source, recorded notifications and opened URLs, stored preferences and captured log
 * lines. Settings are handed over at construction, so they must be changed before the service is
 * made.
 */
#include "app/ScreenRenderer.h"
#include "app/Theme.h"
#include "fakeservice/AppcastRoutes.h"
#include "fakeservice/DemoService.h"
#include "fakeservice/FakeService.h"
#include "platform/Clock.h"
#include "platform/DesktopNotifications.h"
#include "platform/Preferences.h"
#include "platform/UrlOpener.h"
#include "services/Appcast.h"
#include "services/UpdateBackend.h"
#include "services/UpdateWindows.h"
#include "services/UpdaterService.h"
#include "support/MessageCapture.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets QList<ScriptedReply> serve as a data column in fetchFailures, since QFETCH works through
// Qt's meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(quorvane::test::ScriptedReply)

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

namespace {

// The version the fixture claims to run. Feeds are judged against it: 0.2.0 counts as newer, while
// 0.1.0 and the shorter 0.1 do not.
const QString runningVersion = QStringLiteral("0.1.0");

// Notifications as a desktop would keep them: a post under a shown identifier replaces it.
class RecordingNotifications final : public DesktopNotifications {
public:
    // Awaits nothing, so the task finishes without suspending and reports whatever the flag holds
    // at that moment.
    QCoro::Task<bool> isAvailable() override { co_return available; }
    // Records the attempt even when unavailable, but shows it only when available. Because shown
    // is keyed by identifier, two posts under one identifier leave two entries in posts and a
    // single one in delivered().
    QCoro::Task<bool> post(DesktopNotification notification) override
    {
        posts << notification;
        if (available)
            shown.insert(notification.identifier, notification);
        co_return available;
    }
    // Every request is recorded, but closed is emitted only if something was showing, so a second
    // removal of the same identifier stays silent.
    void remove(const QString& identifier) override
    {
        removals << identifier;
        if (shown.remove(identifier))
            emit closed(identifier);
    }
    QStringList delivered() const override { return shown.keys(); }
    // An identifier that is not showing gives the map of a default-constructed notification, so
    // callers get no error for it.
    QVariantMap userInfo(const QString& identifier) const override
    {
        return shown.value(identifier).userInfo;
    }

    bool available = true;
    // Full history in posting order, including posts since replaced or removed; shown holds just
    // what is still up.
    QList<DesktopNotification> posts;
    QStringList removals;
    QHash<QString, DesktopNotification> shown;
};

// The update checker's log lines since the fixture was made.
class LogCapture {
public:
    // Capture goes through static functions shared by the whole process, so clearing here keeps
    // lines of an earlier test from satisfying this one's checks.
    LogCapture()
    {
        MessageCapture::install();
        MessageCapture::clear();
    }
    // Filters by prefix, so messages from Qt or other parts of the program cannot disturb
    // comparisons of whole lists.
    QStringList lines() const { return MessageCapture::startingWith(QStringLiteral("[Updater]")); }
    // Matches a fragment anywhere in a line, so a test can leave out the parts that vary.
    bool contains(const QString& fragment) const
    {
        for (const QString& line : lines())
            if (line.contains(fragment))
                return true;
        return false;
    }
    int indexOf(const QString& line) const { return int(lines().indexOf(line)); }
    void clear() { MessageCapture::clear(); }
};

// Wraps items in the smallest feed that parses. The xmlns:sparkle declaration is essential:
// without it the prefix used by item() is undeclared and the whole document is rejected as invalid
// XML.
QByteArray rss(const QString& items)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<rss version=\"2.0\" "
                          "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                          "<channel><title>Quorvane</title>%1</channel></rss>")
        .arg(items)
        .toUtf8();
}

// An empty version or short version leaves its element out altogether, which is how the tests get
// items without a version or with a display version to fall back on. Values go in unescaped, so
// pass text that is already valid inside XML.
QString item(const QString& version, const QString& shortVersion = {},
             const QString& link = QStringLiteral("https://example.com/releases"))
{
    QString text = QStringLiteral("<item><title>Quorvane</title><link>%1</link>").arg(link);
    if (!version.isEmpty())
        text += QStringLiteral("<sparkle:version>%1</sparkle:version>").arg(version);
    if (!shortVersion.isEmpty())
        text += QStringLiteral("<sparkle:shortVersionString>%1</sparkle:shortVersionString>")
                    .arg(shortVersion);
    text += QStringLiteral("<description>Notes for %1</description></item>").arg(version);
    return text;
}

// The stand-in service with its appcast, a fake clock, temporary preferences, recording
// notifications and browser, and the service under test (made by make()).
struct Fixture {
    FakeService fake;
    // Shared with the routes installed on the fake server. Changing releases here changes what the
    // next read of the feed returns, even after the service is made.
    std::shared_ptr<AppcastRoutes> appcast;
    // Scheduled checks run when this clock is advanced, not as real time passes. Even advance(0ms)
    // matters, as it runs whatever is already due.
    ManualClock clock;
    QTemporaryDir dir;
    std::unique_ptr<Preferences> preferences;
    QNetworkAccessManager network;
    RecordingUrlOpener opener;
    RecordingNotifications notifications;
    LogCapture log;
    UpdateBackend::Settings settings;
    // Empty until make() or the test itself fills it, which leaves room to edit settings first.
    // Whatever it is handed is declared above it and so outlives it.
    std::unique_ptr<UpdaterService> updater;
    std::unique_ptr<UpdateWindows> windows;

    Fixture()
    {
        // Kept outside the assertion because Q_ASSERT does not evaluate its argument in builds
        // with assertions disabled, and the server must listen in those too.
        const bool listening = fake.listen();
        Q_ASSERT(listening);
        appcast = installAppcastRoutes(fake);
        // The full and display versions differ on purpose for the tests: notifications must say
        // 0.2, while the skipped version and the release page use 0.2.0. The empty last field is
        // the link, and the release page on the fake server then stands in for it.
        appcast->releases = {
            {QStringLiteral("0.2.0"), QStringLiteral("0.2"), QStringLiteral("Faster feed."), {}}};
        // Stored in the temporary directory, so each fixture starts with no recorded check and no
        // skipped version. It belongs to the fixture, not the service, so its values survive when
        // a test recreates the service.
        preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        settings.appcastUrl = fake.url(AppcastRoutes::path).toString();
        settings.currentVersion = runningVersion;
    }

    ~Fixture()
    {
        // The windows were built on the backend that the service owns, so they have to go before
        // it. Both go while the clock, preferences and network are still alive.
        windows.reset();
        updater.reset();
    }

    // Makes the service, with the windows when asked, and lets the checker start.
    bool make(bool withWindows = false)
    {
        // On a second call the new service is constructed before the assignment destroys the old
        // one. A test imitating a restart must reset updater first, or the two would briefly live
        // side by side.
        updater = std::make_unique<UpdaterService>(settings, clock, *preferences, network, opener,
                                                   &notifications);
        // Without windows shownView() is always empty, so tests that check which view is showing,
        // or that none is, need make(true).
        if (withWindows)
            windows = std::make_unique<UpdateWindows>(backend());
        // With no feed URL the service never becomes able to check, so waiting for that would only
        // time out. One pass over pending events is enough here. A URL that is present but refused
        // is not covered by this branch and makes the wait below return false.
        if (settings.appcastUrl.isEmpty()) {
            QCoreApplication::processEvents();
            return true;
        }
        // A new service starts out unable to check and turns ready from the event loop. Nothing is
        // fetched yet, since the clock has not moved. A timeout gives false, so callers wrap this
        // in QVERIFY.
        return QTest::qWaitFor([this] { return updater->canCheckForUpdates(); });
    }

    // Valid only while updater is set. The reference dies with the service, so it must not be kept
    // across a reset.
    UpdateBackend& backend() { return *updater->updaterController(); }

    // Runs the scheduled checks that are due and waits for the one started to end.
    bool runDueChecks(std::chrono::milliseconds by = 0ms)
    {
        // The request count is taken before the clock moves, so a request arriving during
        // advance() is not missed. Waiting on the count first also catches a check that never
        // started: with nothing due this returns false after 2 s, whereas canCheckForUpdates alone
        // would already be true and pass at once.
        const int before = fake.count(AppcastRoutes::path);
        clock.advance(by);
        if (fake.count(AppcastRoutes::path) == before &&
            !QTest::qWaitFor([&] { return fake.count(AppcastRoutes::path) > before; }, 2000))
            return false;
        // The server has the request by now, but the reply must still be read and acted on. True
        // means only that the check ended, not that it succeeded.
        return QTest::qWaitFor([this] { return backend().canCheckForUpdates(); });
    }

    // Waits for any ending, be it an update found, nothing newer or a failure, so the caller has
    // to check the state itself.
    bool userCheck()
    {
        updater->checkForUpdates();
        return QTest::qWaitFor([this] {
            return backend().canCheckForUpdates() &&
                   backend().state() != UpdateBackend::State::checking;
        });
    }

    // Empty when no windows were made, when none is open, or when the open one is not a
    // QQuickView; qobject_cast passes a null pointer through as null.
    QUrl shownView() const
    {
        auto* view = windows ? qobject_cast<QQuickView*>(windows->window()) : nullptr;
        return view ? view->source() : QUrl();
    }
};

QUrl view(const char* name)
{
    return QUrl(QStringLiteral("qrc:/quorvane/updates/qml/%1.qml").arg(QLatin1String(name)));
}

} // namespace

// Qt Test calls a slot once per row of the slot with the same name plus _data. Tests that need the
// service build their own Fixture, so server, clock and preferences are fresh for each row.
class TestUpdates : public QObject {
    Q_OBJECT

private slots:
    // Must run before any QML that imports Quorvane.Theme is loaded, as in
    // menuItemEnabledFollowsCanCheck.
    void initTestCase() { registerThemeTypes(); }

    void versionComparison_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // -1, 0, 1; 2 when either is not a dotted version.
        QTest::addColumn<int>("expected");

        // The second numbers decide: 10 is above 9, although as text "10" would sort before "9".
        QTest::newRow("minor 10 above minor 9") << "0.10.0"
                                                << "0.9.2" << 1;
        QTest::newRow("patch") << "1.0.1"
                               << "1.0.0" << 1;
        QTest::newRow("equal") << "1.2.3"
                               << "1.2.3" << 0;
        // The shorter version is padded with zeros, so 1.0 is read as 1.0.0.
        QTest::newRow("missing number is zero") << "1.0"
                                                << "1.0.0" << 0;
        QTest::newRow("extra number above") << "1.0.1"
                                            << "1.0" << 1;
        QTest::newRow("numeric, not text") << "1.2"
                                           << "1.10" << -1;
        // Padded to 2.0.0, this is settled by the first number; the 99s are never weighed.
        QTest::newRow("major wins") << "2"
                                    << "1.99.99" << 1;
        QTest::newRow("leading zeros") << "01.002"
                                       << "1.2" << 0;
        QTest::newRow("blanks around") << " 1.0 "
                                       << "1.0" << 0;
        // Both second numbers exceed the largest unsigned 64-bit value, about 1.8e19, so
        // converting them to an integer would overflow. The longer one is larger, although
        // comparing text would put the nines first.
        QTest::newRow("numbers longer than 64 bits") << "1.99999999999999999999"
                                                     << "1.100000000000000000000" << -1;
        // A letter anywhere voids the comparison instead of cutting the version back to its
        // numeric part, which would make these two equal.
        QTest::newRow("letters") << "1.0b1"
                                 << "1.0" << 2;
        QTest::newRow("prefix") << "v1.0"
                                << "1.0" << 2;
        QTest::newRow("empty") << ""
                               << "1" << 2;
        // A gap between dots is not read as zero. The same holds for the leading and trailing dots
        // below.
        QTest::newRow("double dot") << "1..2"
                                    << "1.2" << 2;
        QTest::newRow("leading dot") << ".1"
                                     << "1" << 2;
        QTest::newRow("trailing dot") << "1."
                                      << "1" << 2;
        // Here the malformed version is on the right, so checking only the first argument would
        // not be enough.
        QTest::newRow("dash suffix") << "1.0"
                                     << "1.0-rc1" << 2;
    }
    void versionComparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        const std::optional<int> order = compareVersions(a, b);
        // No order becomes 2, a value that cannot be mistaken for -1, 0 or 1.
        QCOMPARE(order.value_or(2), expected);
        // Swapping the arguments must flip the sign: 0.10.0 against 0.9.2 gives 1, the reverse
        // gives -1, and equal versions stay 0. Rows without an order are left out because value()
        // would throw.
        if (order)
            QCOMPARE(compareVersions(b, a).value(), -expected);
    }

    void appcastParsing_data()
    {
        QTest::addColumn<QByteArray>("body");
        // A fragment of the error; empty when the feed must read.
        QTest::addColumn<QString>("error");
        // The display version of the newest item above 0.1.0; empty when none.
        QTest::addColumn<QString>("newest");

        // The winner sits in the middle, so taking the first or last item would fail. The expected
        // text is the display version 0.10, not 0.10.0.
        QTest::newRow("several items, newest wins, in any order")
            << rss(item("0.2.0") + item("0.10.0", "0.10") + item("0.9.2")) << ""
            << "0.10";
        QTest::newRow("version on the enclosure")
            << rss("<item><title>Q</title><enclosure url=\"https://example.com/q.tar\" "
                   "sparkle:version=\"0.3.0\" sparkle:shortVersionString=\"0.3\"/></item>")
            << ""
            << "0.3";
        // This is about precedence, not size: the element's 0.4.0 is used although the enclosure
        // names the higher 0.9.0.
        QTest::newRow("item element wins over enclosure")
            << rss("<item><sparkle:version>0.4.0</sparkle:version><enclosure "
                   "sparkle:version=\"0.9.0\"/></item>")
            << ""
            << "0.4.0";
        QTest::newRow("display version falls back to version") << rss(item("0.5.1")) << ""
                                                               << "0.5.1";
        // One unusable item does not spoil the feed; the rest is still considered.
        QTest::newRow("missing version: item ignored") << rss(item("") + item("0.2.0", "0.2")) << ""
                                                       << "0.2";
        QTest::newRow("non-numeric version: item ignored")
            << rss(item("1.0b1") + item("0.2.0")) << ""
            << "0.2.0";
        // Items exist but none can be used, which is an error. A channel with no items at all,
        // further down, reads without error and simply offers nothing.
        QTest::newRow("no item has a version") << rss(item("") + item("")) << "no release"
                                               << "";
        QTest::newRow("none newer") << rss(item("0.1.0") + item("0.0.9")) << ""
                                    << "";
        // 0.1 is padded to 0.1.0, which equals the running version and is therefore not above it.
        QTest::newRow("same version, shorter form") << rss(item("0.1")) << ""
                                                    << "";
        QTest::newRow("no items") << rss("") << ""
                                  << "";
        // Matching on the local name alone would pick up x:version and announce 9.0, so the
        // namespace has to be compared as well.
        QTest::newRow("other namespaces' elements are skipped")
            << rss("<item xmlns:x=\"urn:x\"><x:version>9.0</x:version>"
                   "<sparkle:version>0.2.0</sparkle:version></item>")
            << ""
            << "0.2.0";
        QTest::newRow("truncated")
            << QByteArray("<rss version=\"2.0\"><channel><item>") << "not valid XML"
            << "";
        QTest::newRow("mismatched tags")
            << QByteArray("<rss><channel><item></channel></item></rss>") << "not valid XML"
            << "";
        QTest::newRow("undeclared namespace prefix")
            << QByteArray("<rss><channel><item><sparkle:version>1.0</sparkle:version></item>"
                          "</channel></rss>")
            << "not valid XML"
            << "";
        // XML predefines only amp, lt, gt, apos and quot; any other entity without a declaration
        // is an error.
        QTest::newRow("undeclared entity")
            << QByteArray("<rss><channel><title>&boom;</title></channel></rss>") << "not valid XML"
            << "";
        // Nested entities multiply: b is eight copies of the eight-character a, so 64 characters
        // from one reference. The expected error names the declaration itself, so the feed is
        // refused for having one, whatever it would expand to.
        QTest::newRow("entity declarations")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaa\">"
                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                          "<rss><channel><title>&b;</title></channel></rss>")
            << "document type declaration"
            << "";
        QTest::newRow("external entity")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM "
                          "\"file:///etc/passwd\">]><rss><channel><title>&x;</title></channel>"
                          "</rss>")
            << "document type declaration"
            << "";
        QTest::newRow("not RSS") << QByteArray("<feed><entry/></feed>") << "not an RSS feed"
                                 << "";
        QTest::newRow("no channel") << QByteArray("<rss version=\"2.0\"/>") << "no channel"
                                    << "";
        QTest::newRow("empty body") << QByteArray() << "not valid XML"
                                    << "";
        // A proxy or server may answer with a web page instead of the feed. The upper-case DOCTYPE
        // is a real declaration and is refused as such, while the lower-case form in the next row
        // is a plain syntax error because XML keywords are case-sensitive.
        QTest::newRow("HTML error page")
            << QByteArray("<!DOCTYPE html><html><body>Bad gateway</body></html>")
            << "document type declaration"
            << "";
        QTest::newRow("HTML error page, lower-case doctype")
            << QByteArray("<!doctype html><html><body>Bad gateway</body></html>") << "not valid XML"
            << "";
        QTest::newRow("HTML without doctype")
            << QByteArray("<html><body>hi</body></html>") << "not an RSS feed"
            << "";
        // The feed is complete and its item readable before the stray tag, yet the result must
        // still be an error: a partly read document yields no releases.
        QTest::newRow("garbage after the root") << (rss(item("0.2.0")) + "<rss>") << "not valid XML"
                                                << "";
    }
    void appcastParsing()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QString, newest);
        const AppcastParseResult result = parseAppcast(body);
        // A failed parse must give no appcast at all, as well as a telling error. The newest
        // column has no meaning for these rows, hence the early return.
        if (!error.isEmpty()) {
            QVERIFY(!result.appcast);
            QVERIFY2(result.error.contains(error), qPrintable(result.error));
            return;
        }
        QVERIFY2(result.appcast, qPrintable(result.error));
        const std::optional<AppcastItem> found = newestItemAbove(*result.appcast, runningVersion);
        // With nothing newer the left side is a null QString, which compares equal to the empty
        // text in the data row.
        QCOMPARE(found ? found->displayVersion : QString(), newest);
    }

    // Only http and https links are kept. Anything else, including an address without a scheme,
    // becomes an empty link.
    void releaseLinkIsKeptOnlyWhenHttp_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("kept");
        QTest::newRow("https") << "https://example.com/releases/0.2.0" << true;
        QTest::newRow("http") << "http://example.com/releases" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("custom scheme") << "trelvinoscap://callback?code=1" << false;
        QTest::newRow("no scheme") << "example.com/releases" << false;
        QTest::newRow("empty") << "" << false;
    }
    void releaseLinkIsKeptOnlyWhenHttp()
    {
        QFETCH(QString, link);
        QFETCH(bool, kept);
        const AppcastParseResult result = parseAppcast(rss(item("0.2.0", {}, link)));
        QVERIFY(result.appcast);
        // A refused link costs the release its link and nothing more; the item itself stays in the
        // list.
        QCOMPARE(result.appcast->items.size(), 1);
        QCOMPARE(result.appcast->items.first().link.isEmpty(), !kept);
    }

    void skippedVersionIsPassedOver()
    {
        const Appcast appcast = *parseAppcast(rss(item("0.2.0") + item("0.3.0"))).appcast;
        // Skipping the newest release does not fall back to the older 0.2.0, although that is
        // still above 0.1.0. The user gets no offer until something newer than the skipped version
        // appears.
        QCOMPARE(newestItemAbove(appcast, runningVersion, "0.3.0").has_value(), false);
        // Skipping an older release does not hold back a newer one.
        QCOMPARE(newestItemAbove(appcast, runningVersion, "0.2.0")->version, QString("0.3.0"));
    }

    void demoAppcastAnnouncesANewerVersion()
    {
        FakeService fake;
        QVERIFY(fake.listen());
        installAppcastRoutes(fake);
        const QByteArray body =
            AppcastRoutes::appcastXml({AppcastRoutes::newerRelease()}, fake.origin().toString());
        const AppcastParseResult result = parseAppcast(body);
        QVERIFY2(result.appcast, qPrintable(result.error));
        const std::optional<AppcastItem> newest =
            newestItemAbove(*result.appcast, AppcastRoutes::buildVersion());
        QVERIFY(newest);
        QVERIFY(!newest->link.isEmpty());
        QVERIFY(!newest->releaseNotes.isEmpty());
    }

    void standInServiceShowsTheUpdateFlowWhenAsked_data()
    {
        QTest::addColumn<bool>("announceUpdate");
        // A local run starts quiet: its appcast offers the build's own version.
        QTest::newRow("default") << false;
        QTest::newRow("--announce-update") << true;
    }

    void standInServiceShowsTheUpdateFlowWhenAsked()
    {
        // As a local run sees it: the program's stand-in service and the build's own version.
        QFETCH(bool, announceUpdate);
        DemoService::Settings demoSettings{0, 0};
        demoSettings.announceUpdate = announceUpdate;
        DemoService demo(demoSettings);
        QVERIFY(demo.listen(0));
        Fixture f;
        // The feed comes from the demo service, not from f.fake. runDueChecks() counts requests on
        // f.fake and would see none, so its steps are repeated below against the demo's own
        // counter.
        f.settings.appcastUrl = demo.service().url(AppcastRoutes::path).toString();
        f.settings.currentVersion = AppcastRoutes::buildVersion();
        f.updater = std::make_unique<UpdaterService>(f.settings, f.clock, *f.preferences, f.network,
                                                     f.opener, &f.notifications);
        QTRY_VERIFY(f.updater->canCheckForUpdates());
        const int fetches = demo.service().count(AppcastRoutes::path);
        // The first check is due straight away but still waits for the clock to run it.
        f.clock.advance(0ms);
        QTRY_VERIFY(demo.service().count(AppcastRoutes::path) > fetches);
        QTRY_VERIFY(f.backend().canCheckForUpdates());
        if (!announceUpdate) {
            // That something does not happen cannot be waited for, so a late notification gets 100
            // ms to appear.
            QTest::qWait(100);
            QVERIFY(f.notifications.posts.isEmpty());
            // The same feed that the scheduled check passed over in silence gives the user a
            // visible answer.
            f.updater->checkForUpdates();
            QTRY_COMPARE(f.backend().state(), UpdateBackend::State::upToDate);
            QVERIFY(f.opener.opened.isEmpty());
            return;
        }
        QTRY_COMPARE(f.notifications.posts.size(), 1);
        const QString version = AppcastRoutes::nextMinorVersion(AppcastRoutes::buildVersion());
        QCOMPARE(f.notifications.posts.first().body,
                 "Version " + version + " is ready to install.");
        // The update is already waiting from the scheduled check, so this is the user coming to
        // it, and viewRelease() then has a release to open.
        f.updater->checkForUpdates();
        f.backend().viewRelease();
        QCOMPARE(f.opener.opened.size(), 1);
        QCOMPARE(f.opener.opened.first().path(), AppcastRoutes::releasePagePrefix + version);
    }

    void creationLogsInOrder()
    {
        Fixture f;
        // Built directly because make() runs the event loop, and the state straight after
        // construction is what matters here.
        f.updater = std::make_unique<UpdaterService>(f.settings, f.clock, *f.preferences, f.network,
                                                     f.opener, &f.notifications);
        const QStringList expected = {
            "[Updater] Initializing UpdaterService",
            "[Updater] Updater controller created with gentle reminders",
            "[Updater] Feed URL: " + f.settings.appcastUrl,
            "[Updater] Initial canCheckForUpdates: false",
            "[Updater] canCheckForUpdates changed to: false",
        };
        // Compares only the leading lines, so later ones may follow, but the order of these five
        // is fixed.
        QCOMPARE(f.log.lines().mid(0, expected.size()), expected);
        QCOMPARE(f.updater->canCheckForUpdates(), false);
        // Readiness comes through the event loop, which is why the check just above still sees
        // false.
        QTRY_VERIFY(f.updater->canCheckForUpdates());
        QVERIFY(f.log.contains("[Updater] canCheckForUpdates changed to: true"));
        QVERIFY(f.updater->supportsGentleScheduledUpdateReminders());
    }

    // A URL that may not be used is treated like a missing one: the log says nil in each of these
    // cases.
    void noAppcastUrlLogsNilAndNeverChecks_data()
    {
        QTest::addColumn<QString>("appcastUrl");
        QTest::newRow("empty") << "";
        QTest::newRow("plain http to another host") << "http://example.com/appcast.xml";
        QTest::newRow("file") << "file:///tmp/appcast.xml";
    }
    void noAppcastUrlLogsNilAndNeverChecks()
    {
        QFETCH(QString, appcastUrl);
        Fixture f;
        f.settings.appcastUrl = appcastUrl;
        // make() is no help for the refused URLs, as it would wait for a readiness that never
        // comes.
        f.updater = std::make_unique<UpdaterService>(f.settings, f.clock, *f.preferences, f.network,
                                                     f.opener, &f.notifications);
        QVERIFY(f.log.contains("[Updater] Feed URL: nil"));
        QCoreApplication::processEvents();
        // Three days would cover several daily checks. Together with the timer count below this
        // shows that no check was ever scheduled, not just that none has run yet.
        f.clock.advance(72h);
        f.updater->checkForUpdates();
        QTest::qWait(50);
        QCOMPARE(f.fake.count(), 0);
        QCOMPARE(f.updater->canCheckForUpdates(), false);
        QCOMPARE(f.clock.activeTimerCount(), 0);
        QCOMPARE(f.backend().state(), UpdateBackend::State::idle);
        QVERIFY(f.notifications.posts.isEmpty());
    }

    void canCheckFollowsTheBackend()
    {
        Fixture f;
        // A reply that never comes keeps the check in progress, so the state in between can be
        // examined without a race.
        f.fake.enqueue("GET", AppcastRoutes::path, ScriptedReply::noAnswer());
        QVERIFY(f.make());
        // Created after make(), so the change to ready at startup is not counted: one change for
        // the start of the check, a second for its cancellation.
        QSignalSpy changed(f.updater.get(), &UpdaterService::canCheckForUpdatesChanged);
        f.updater->checkForUpdates();
        QCOMPARE(f.backend().canCheckForUpdates(), false);
        QCOMPARE(f.updater->canCheckForUpdates(), false);
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.log.contains("[Updater] canCheckForUpdates changed to: false"));
        // Takes effect within the call; the assertions after it do not run the event loop.
        f.backend().cancelCheck();
        QCOMPARE(f.updater->canCheckForUpdates(), true);
        QCOMPARE(changed.count(), 2);
        // A cancelled check is no check: nothing is recorded.
        QVERIFY(!f.preferences->contains(UpdateBackend::lastCheckTimeKey));
        QCOMPARE(f.backend().state(), UpdateBackend::State::idle);
    }

    void menuItemEnabledFollowsCanCheck()
    {
        Fixture f;
        f.fake.enqueue("GET", AppcastRoutes::path, ScriptedReply::noAnswer());
        QVERIFY(f.make());
        // The settings menu's item as the feed screen binds it.
        QQmlEngine engine;
        // Set before the component is created, so the bindings find updater on their first
        // evaluation.
        engine.rootContext()->setContextProperty("updater", f.updater.get());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quorvane.Theme as Theme\n"
                          "Theme.AppMenuItem { text: \"Check for Updates...\"\n"
                          "  enabled: updater ? updater.canCheckForUpdates : false\n"
                          "  onTriggered: updater.checkForUpdates() }",
                          QUrl("qrc:/test/MenuItemProbe.qml"));
        // Declared after the engine and the fixture, so the item and its bindings are destroyed
        // before the objects they refer to.
        std::unique_ptr<QObject> menuItem(component.create());
        QVERIFY2(menuItem, qPrintable(component.errorString()));
        QCOMPARE(menuItem->property("enabled").toBool(), true);
        // Emits the item's signal, which runs its onTriggered handler without needing a window or
        // a mouse event.
        QVERIFY(QMetaObject::invokeMethod(menuItem.get(), "triggered"));
        QCOMPARE(f.backend().state(), UpdateBackend::State::checking);
        // Nothing re-reads the property by hand; the binding must have been updated by the
        // service's change signal.
        QCOMPARE(menuItem->property("enabled").toBool(), false);
        f.backend().cancelCheck();
        QCOMPARE(menuItem->property("enabled").toBool(), true);
    }

    void scheduledCheckPostsOneNotificationThatLaterOnesReplace()
    {
        Fixture f;
        QVERIFY(f.make(true));
        QVERIFY(f.log.contains("[Updater] Update check scheduled in 0 seconds; requesting "
                               "notification permission"));
        QTRY_VERIFY(f.log.contains("[Updater] Notification permission granted: true, error: none"));

        QVERIFY(f.runDueChecks());
        QCOMPARE(f.backend().state(), UpdateBackend::State::updateAvailable);
        // A scheduled check opens its window without claiming the user's attention, unlike a check
        // the user asked for.
        QVERIFY(!f.backend().isInFocus());
        QCOMPARE(f.shownView(), view("UpdateAvailableView"));
        QVERIFY(f.log.contains("[Updater] Will show update: handleShowingUpdate=true, "
                               "version=0.2, userInitiated=false"));
        QTRY_COMPARE(f.notifications.posts.size(), 1);
        // A reference into the list, good only until the next post, which may move the elements.
        // The later checks use posts.last() instead.
        const DesktopNotification& first = f.notifications.posts.first();
        QCOMPARE(first.identifier, UpdaterService::updateNotificationIdentifier);
        QCOMPARE(first.summary, QString("Quorvane Update Available"));
        QCOMPARE(first.body, QString("Version 0.2 is ready to install."));
        QVERIFY(f.log.contains("[Updater] Update notification posted, error: none"));
        QCOMPARE(f.notifications.delivered(),
                 QStringList{UpdaterService::updateNotificationIdentifier});
        QVERIFY(f.notifications.removals.isEmpty());

        // A day later, unanswered, and a newer release is out: announced again, in its place.
        f.appcast->releases.prepend({"0.3.0", "0.3", "Even faster.", {}});
        // Checks are a day apart, so 24 hours makes the next one due. The first update is still
        // unanswered, and that must not hold the check back.
        QVERIFY(f.runDueChecks(24h));
        QTRY_COMPARE(f.notifications.posts.size(), 2);
        QCOMPARE(f.notifications.posts.last().identifier,
                 UpdaterService::updateNotificationIdentifier);
        QCOMPARE(f.notifications.posts.last().body, QString("Version 0.3 is ready to install."));
        // Two posts but one notification on the desktop, because the second used the same
        // identifier.
        QCOMPARE(f.notifications.delivered().size(), 1);
        QCOMPARE(f.backend().displayVersion(), QString("0.3"));
        QCOMPARE(f.shownView(), view("UpdateAvailableView"));

        // The user comes to it (here: the notification's click, a check of their own).
        QSignalSpy focus(&f.backend(), &UpdateBackend::focusRequested);
        // With an update already waiting, this asks for the window to be focused and takes the
        // notification down; no further one is posted.
        f.updater->checkForUpdates();
        QCOMPARE(focus.count(), 1);
        QVERIFY(f.log.contains("[Updater] User engaged with update 0.3"));
        QVERIFY(f.notifications.delivered().isEmpty());
        QCOMPARE(f.notifications.posts.size(), 2);

        f.backend().remindMeLater();
        QVERIFY(f.log.contains("[Updater] Update session finished"));
        QVERIFY(f.shownView().isEmpty());
    }

    void answerGivenWhileTheFeedIsReadAgainHolds()
    {
        Fixture f;
        QVERIFY(f.make(true));
        QVERIFY(f.runDueChecks());
        QTRY_COMPARE(f.notifications.posts.size(), 1);

        // A day later the scheduled check reads the feed behind the waiting window, and the user
        // answers it before that read is back.
        f.clock.advance(24h);
        // The check starts inside advance(), so this holds before any event is processed. The
        // answer below therefore falls between the request and its reply.
        QVERIFY(!f.backend().canCheckForUpdates());
        f.backend().remindMeLater();
        QVERIFY(f.notifications.delivered().isEmpty());
        // Lets the read finish. It still finds 0.2.0, which has just been answered and must not be
        // shown again.
        QTRY_VERIFY(f.backend().canCheckForUpdates());
        QCOMPARE(f.fake.count(AppcastRoutes::path), 2);

        QCOMPARE(f.backend().state(), UpdateBackend::State::idle);
        QVERIFY(f.shownView().isEmpty());
        // Gives an unwanted second notification time to arrive before the count is compared.
        QTest::qWait(20);
        QCOMPARE(f.notifications.posts.size(), 1);
        QVERIFY(f.notifications.delivered().isEmpty());
        // The read still counts as the day's check.
        QCOMPARE(f.preferences->stringValue(UpdateBackend::lastCheckTimeKey),
                 f.clock.now().toUTC().toString(Qt::ISODateWithMs));
    }

    void usersCheckWhileAnAnsweredRecheckRunsIsTheirs()
    {
        Fixture f;
        QVERIFY(f.make(true));
        QVERIFY(f.runDueChecks());
        // Starts the day's read, and the next line answers the waiting update before its reply can
        // arrive.
        f.clock.advance(24h);
        f.backend().remindMeLater();

        // The update notification's click, say, while that read is still out.
        f.updater->checkForUpdates();
        QCOMPARE(f.backend().state(), UpdateBackend::State::checking);
        QCOMPARE(f.shownView(), view("UpdateCheckingView"));
        QTRY_COMPARE(f.backend().state(), UpdateBackend::State::updateAvailable);
        QVERIFY(f.backend().isUserInitiated());
        QVERIFY(f.backend().isInFocus());
        QCOMPARE(f.fake.count(AppcastRoutes::path), 2);
        QTest::qWait(20);
        QCOMPARE(f.notifications.posts.size(), 1);
    }

    void userInitiatedCheckOpensTheWindowAndPostsNothing()
    {
        Fixture f;
        QVERIFY(f.make(true));
        // Holds the check open so the checking window can be seen and then cancelled.
        f.fake.enqueue("GET", AppcastRoutes::path, ScriptedReply::noAnswer());
        f.updater->checkForUpdates();
        QCOMPARE(f.backend().state(), UpdateBackend::State::checking);
        QCOMPARE(f.shownView(), view("UpdateCheckingView"));
        f.backend().cancelCheck();
        QVERIFY(f.shownView().isEmpty());

        QVERIFY(f.userCheck());
        QCOMPARE(f.backend().state(), UpdateBackend::State::updateAvailable);
        QVERIFY(f.backend().isInFocus());
        QCOMPARE(f.shownView(), view("UpdateAvailableView"));
        QVERIFY(f.log.contains("[Updater] Will show update: handleShowingUpdate=true, "
                               "version=0.2, userInitiated=true"));
        QTest::qWait(20);
        QVERIFY(f.notifications.posts.isEmpty());

        // Opening the release page counts as an answer: the session ends and the window closes.
        f.backend().viewRelease();
        // The page address is built from the full version 0.2.0, although the window and log show
        // 0.2.
        QCOMPARE(f.opener.opened,
                 QList<QUrl>{f.fake.url(AppcastRoutes::releasePagePrefix + "0.2.0")});
        QCOMPARE(f.backend().state(), UpdateBackend::State::idle);
        QVERIFY(f.shownView().isEmpty());
        QVERIFY(f.log.contains("[Updater] Update session finished"));
        // A completed check is recorded, unlike the cancelled one in canCheckFollowsTheBackend.
        QVERIFY(f.preferences->contains(UpdateBackend::lastCheckTimeKey));
    }

    void upToDateOnlyForTheUsersCheck()
    {
        Fixture f;
        // Offers exactly the running version, which is not newer than itself.
        f.appcast->releases = {{runningVersion, runningVersion, {}, {}}};
        QVERIFY(f.make(true));
        // With nothing to offer, the scheduled check ends in idle and shows no window; the user's
        // check below reports being up to date.
        QVERIFY(f.runDueChecks());
        QCOMPARE(f.backend().state(), UpdateBackend::State::idle);
        QVERIFY(f.shownView().isEmpty());

        QVERIFY(f.userCheck());
        QCOMPARE(f.backend().state(), UpdateBackend::State::upToDate);
        QCOMPARE(f.shownView(), view("UpdateUpToDateView"));
        f.backend().dismiss();
        QVERIFY(f.shownView().isEmpty());
        QVERIFY(f.notifications.posts.isEmpty());
    }

    void fetchFailures_data()
    {
        QTest::addColumn<QList<ScriptedReply>>("replies");
        QTest::addColumn<QString>("error");

        // One byte over the limit. Spaces alone would also fail as XML, so the expected message
        // shows that the size is judged before the content is parsed.
        const QByteArray big(int(maxAppcastBytes) + 1, ' ');
        QTest::newRow("HTTP 500") << QList{ScriptedReply::text(500, "boom")} << "HTTP 500";
        QTest::newRow("HTTP 404") << QList{ScriptedReply::text(404, "")} << "HTTP 404";
        QTest::newRow("oversize, announced")
            << QList{ScriptedReply::text(200, big)} << "larger than 1 MB";
        // Without a Content-Length header the body ends when the connection closes, so the size is
        // unknown in advance and the limit has to be applied to the bytes received.
        QTest::newRow("oversize, unannounced")
            << QList{ScriptedReply::raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big)}
            << "larger than 1 MB";
        QTest::newRow("malformed XML")
            << QList{ScriptedReply::text(200, "<rss><channel><item>")} << "not valid XML";
        QTest::newRow("no versions")
            << QList{ScriptedReply::text(200, rss(item("") + item("")))} << "no release";
        // Two drops are queued so that a request the client repeats after the first also fails,
        // instead of reaching the working feed.
        QTest::newRow("connection dropped")
            << QList{ScriptedReply::drop(), ScriptedReply::drop()} << "could not be read";
        // The .invalid domain is reserved and never resolves. Had the redirect been followed, the
        // error would be about the connection rather than about the address not being allowed.
        QTest::newRow("redirect to plain http elsewhere")
            << QList{ScriptedReply::redirect(302, QUrl("http://example.invalid/appcast.xml"))}
            << "not allowed";
    }
    void fetchFailures()
    {
        QFETCH(QList<ScriptedReply>, replies);
        QFETCH(QString, error);
        Fixture f;
        // Made before the replies are queued; starting up fetches nothing, so they all go to the
        // check below.
        QVERIFY(f.make(true));
        for (const ScriptedReply& reply : replies)
            f.fake.enqueue("GET", AppcastRoutes::path, reply);
        QVERIFY(f.userCheck());
        QCOMPARE(f.backend().state(), UpdateBackend::State::failed);
        QVERIFY2(f.backend().errorText().contains(error), qPrintable(f.backend().errorText()));
        QCOMPARE(f.shownView(), view("UpdateErrorView"));
        QVERIFY(f.log.contains("[Updater] Update check failed: "));
        QVERIFY(f.notifications.posts.isEmpty());
        // A failure must not leave the service stuck: another check is possible even before the
        // error is dismissed.
        QVERIFY(f.updater->canCheckForUpdates());
        f.backend().dismiss();
        QVERIFY(f.shownView().isEmpty());
    }

    void redirectWithinTheRuleIsFollowed()
    {
        Fixture f;
        QVERIFY(f.make());
        // Points back to the same server, unlike the refused redirect in fetchFailures. The route
        // added below answers at the new path.
        f.fake.enqueue("GET", AppcastRoutes::path,
                       ScriptedReply::redirect(302, f.fake.url("/moved/appcast.xml")));
        f.fake.route("GET", "/moved/appcast.xml", [](const RecordedRequest&) {
            return ScriptedReply::text(200, rss(item("0.2.0", "0.2")));
        });
        QVERIFY(f.userCheck());
        QCOMPARE(f.backend().state(), UpdateBackend::State::updateAvailable);
    }

    void scheduledFailureOnlyLogs()
    {
        Fixture f;
        QVERIFY(f.make(true));
        f.fake.enqueue("GET", AppcastRoutes::path, ScriptedReply::text(503, "busy"));
        // True although the server answered 503, since this reports only that the check ran and
        // ended.
        QVERIFY(f.runDueChecks());
        QCOMPARE(f.backend().state(), UpdateBackend::State::idle);
        QVERIFY(f.shownView().isEmpty());
        QVERIFY(
            f.log.contains("[Updater] Update check failed: The update server answered HTTP 503."));
        QVERIFY(f.notifications.posts.isEmpty());
    }

    void scheduleSurvivesARestart()
    {
        Fixture f;
        QVERIFY(f.make());
        QVERIFY(f.runDueChecks());
        f.backend().remindMeLater();
        QCOMPARE(f.fake.count(AppcastRoutes::path), 1);
        // Ends the service but keeps the preferences, the clock and the server, just as a real
        // restart keeps what was stored.
        f.updater.reset();

        // Ten hours later the app starts again: the next check is 14 h away.
        f.clock.advance(10h);
        // Leaves only the lines of the second start for the check below.
        f.log.clear();
        QVERIFY(f.make());
        // The interval is counted from the recorded check, not from the start: 24 h less the 10 h
        // gone is 14 h, or 50400 seconds.
        QVERIFY(f.log.contains("[Updater] Update check scheduled in 50400 seconds"));
        // Brings the time to 23 hours after the last check, one short of due. The pause after it
        // lets a request sent too early reach the server and be counted.
        f.clock.advance(13h);
        QTest::qWait(20);
        QCOMPARE(f.fake.count(AppcastRoutes::path), 1);
        QVERIFY(f.runDueChecks(1h));
        QCOMPARE(f.fake.count(AppcastRoutes::path), 2);
    }

    void skipThisVersionHoldsForScheduledChecks()
    {
        Fixture f;
        QVERIFY(f.make());
        QVERIFY(f.runDueChecks());
        QTRY_COMPARE(f.notifications.posts.size(), 1);
        f.backend().skipThisVersion();
        // Stores the full version, not the 0.2 shown to the user, because this is what later feeds
        // are compared with.
        QCOMPARE(f.preferences->stringValue(UpdateBackend::skippedVersionKey), QString("0.2.0"));
        QVERIFY(f.notifications.delivered().isEmpty());

        // The feed is still read on schedule; the skip only keeps its result from being offered.
        QVERIFY(f.runDueChecks(24h));
        QCOMPARE(f.backend().state(), UpdateBackend::State::idle);
        QCOMPARE(f.notifications.posts.size(), 1);

        // The user's own check still shows it.
        QVERIFY(f.userCheck());
        QCOMPARE(f.backend().displayVersion(), QString("0.2"));
    }

    void nonHttpReleaseLinkIsNeverOpened()
    {
        Fixture f;
        // The parser drops this link, so the release is offered without a page, and viewRelease()
        // must then open nothing.
        f.appcast->releases = {{"0.2.0", "0.2", "Notes", "file:///etc/passwd"}};
        QVERIFY(f.make());
        QVERIFY(f.userCheck());
        QCOMPARE(f.backend().state(), UpdateBackend::State::updateAvailable);
        QCOMPARE(f.backend().canViewRelease(), false);
        f.backend().viewRelease();
        QVERIFY(f.opener.opened.isEmpty());
    }

    void closingTheWindowAnswersGently()
    {
        Fixture f;
        QVERIFY(f.make(true));
        QVERIFY(f.userCheck());
        QQuickWindow* window = f.windows->window();
        QVERIFY(window);
        // Closing the window has to count as being reminded later, never as skipping, which is why
        // the skipped version is checked below. The answer may arrive through the event loop,
        // hence QTRY.
        window->close();
        QTRY_COMPARE(f.backend().state(), UpdateBackend::State::idle);
        QVERIFY(!f.preferences->contains(UpdateBackend::skippedVersionKey));
    }

    void windowsGoingAwayAnswerNothing()
    {
        // At quit, with the update window still waiting for its answer.
        Fixture f;
        QVERIFY(f.make(true));
        QVERIFY(f.runDueChecks());
        QTRY_COMPARE(f.notifications.posts.size(), 1);
        // Cleared so that the checks below see only what destroying the windows logs.
        f.log.clear();
        // Taking the windows down is not the user closing them. The update stays pending and its
        // notification stays up, so quitting decides nothing on the user's behalf.
        f.windows.reset();
        QCOMPARE(f.backend().state(), UpdateBackend::State::updateAvailable);
        QVERIFY(!f.log.contains("[Updater] User engaged with update"));
        QVERIFY(!f.log.contains("[Updater] Update session finished"));
        QCOMPARE(f.notifications.delivered(),
                 QStringList{UpdaterService::updateNotificationIdentifier});
    }

    void rendersEachWindow()
    {
        Fixture f;
        // Several lines and one overlong one, so the picture shows line breaks and wrapping in the
        // notes box.
        f.appcast->releases = {
            {"0.2.0",
             "0.2.0",
             "What's new in this release:\n- Job cards load their company logos faster.\n"
             "- Auto-apply shows each application's progress.\n- Fixes for sign-in on slow "
             "networks, and a much longer line that has to wrap inside the release notes box.",
             {}}};
        QVERIFY(f.make(true));

        f.fake.enqueue("GET", AppcastRoutes::path, ScriptedReply::noAnswer());
        f.updater->checkForUpdates();
        // An empty result from saveScreen() counts as a failure. Each window is answered or
        // cancelled before the next check, so every picture comes from a session of its own.
        QVERIFY(!saveScreen(f.windows->window(), "update-checking").isEmpty());
        f.backend().cancelCheck();

        QVERIFY(f.userCheck());
        QVERIFY(!saveScreen(f.windows->window(), "update-available").isEmpty());
        f.backend().remindMeLater();

        // From here on the feed offers only the running version, which brings up the up-to-date
        // window.
        f.appcast->releases = {{runningVersion, runningVersion, {}, {}}};
        QVERIFY(f.userCheck());
        QVERIFY(!saveScreen(f.windows->window(), "update-up-to-date").isEmpty());
        f.backend().dismiss();

        f.fake.enqueue("GET", AppcastRoutes::path, ScriptedReply::text(500, "boom"));
        QVERIFY(f.userCheck());
        QVERIFY(!saveScreen(f.windows->window(), "update-error").isEmpty());
        f.backend().dismiss();
    }
};

// Supplies main() and the application object that the windows, timers and network replies depend
// on. The moc include after it is needed because a Q_OBJECT class is defined in this source file
// rather than in a header.
QTEST_MAIN(TestUpdates)
#include "test_updates.moc"
