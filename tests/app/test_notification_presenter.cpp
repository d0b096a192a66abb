// NotificationPresenter with a recording notification layer and the stand-in service's logo
// routes: the stable id, the forms a push is posted in, the logo disc, closing the same job's
// earlier notifications, the image-path fallback, the flood bound, the debug-log lines, and
// each kind of click.

#include "api/ImageLoader.h"
#include "app/ShellFakes.h"
#include "fakeservice/FakeService.h"
#include "fakeservice/LogoRoutes.h"
#include "notifications/NotificationPresenter.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/UrlOpener.h"
#include "platform/UserUpdateCheck.h"
#include "support/RecordingNotifications.h"

#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

#include "support/MessageCapture.h"
#include <stdexcept>

using namespace std::chrono_literals;
using namespace quorvane;
using namespace quorvane::test;

namespace {


// Stands in for the service call that marks a notification as read, and can be made to fail as if
// there were no session.
class RecordingReadMarker final : public NotificationReadMarker {
public:
    QCoro::Task<> markNotificationRead(qint64 notificationId) override
    {
        // The id is recorded before the possible throw, so a test can see that the attempt was
        // made even when it fails. As this is a coroutine, the exception is stored in the task and
        // reaches whoever awaits it.
        marked << notificationId;
        if (fail)
            throw std::runtime_error("no session");
        co_return;
    }
    QList<qint64> marked;
    bool fail = false;
};

// Counts update checks. The identifier it returns is the one that clickOnUpdateNotification()
// shows and clicks, so the two texts must stay equal.
class RecordingUpdateCheck final : public UserUpdateCheck {
public:
    QString updateNotificationIdentifier() const override
    {
        return QStringLiteral("quorvane.update-available");
    }
    void checkForUpdates() override { ++checks; }
    int checks = 0;
};

// One complete presenter with its collaborators replaced or redirected. Order of declaration
// matters: the log needs dir, the logo routes need fake, the loader needs network and the
// analytics need clock. The presenter is declared after the objects it is given pointers to, so it
// is destroyed before them.
struct Fixture {
    QTemporaryDir dir;
    FakeService fake;
    std::shared_ptr<LogoRoutes> logos = installLogoRoutes(fake);
    ManualClock clock;
    AppEvents events;
    QNetworkAccessManager network;
    ImageLoader loader{network};
    DebugLog log{QStringLiteral("quorvane_debug.log"), dir.path()};
    RecordingNotifications notifications;
    FakeAnalytics analytics{clock};
    RecordingUrlOpener opener;
    RecordingReadMarker marker;
    RecordingUpdateCheck updateCheck;
    BuildConfig config;
    std::unique_ptr<NotificationPresenter> presenter;
    // Here the path is only handed to the presenter and compared with what was posted; the tests
    // never open it.
    QString soundFile = QStringLiteral("/usr/share/quorvane/sounds/job-chime.oga");

    Fixture()
    {
        fake.listen();
        // Ties the log to the manual clock, so its time stamps move only when a test advances the
        // time.
        log.setNow([this] { return clock.now(); });
        config.webAppOrigin = QStringLiteral("https://app.quorvane.test");
        config.platform = QStringLiteral("linux");
        // Built in the constructor body and not by a member initialiser, because config has to be
        // filled in first.
        presenter = std::make_unique<NotificationPresenter>(
            config, clock, events,
            NotificationPresenter::Collaborators{&notifications, &loader, &log, &analytics, &opener,
                                                 &marker, &updateCheck},
            soundFile, dir.filePath(QStringLiteral("runtime")));
    }

    QString logoUrl(const QString& slug = QStringLiteral("acme-robotics")) const
    {
        return fake.url(LogoRoutes::logoPath(slug)).toString();
    }

    // Builds a push in the shape the service sends. An empty logo leaves the logo_url key out
    // altogether instead of sending an empty text, and sent_at is the current manual time, so
    // tests that need a delay must replace it.
    QJsonObject push(qint64 notificationId, qint64 jobId, const QString& logo) const
    {
        QJsonObject payload{{"notification_id", notificationId},
                            {"job_id", jobId},
                            {"company_id", 3},
                            {"company_name", "Acme Robotics"},
                            {"title", "Staff Robotics Engineer"},
                            {"subtitle", "Acme Robotics"},
                            {"body", "Berlin · €120k"},
                            {"sent_at", isoMs(clock.now())}};
        if (!logo.isEmpty())
            payload.insert("logo_url", logo);
        return payload;
    }

    // Returns the log messages without their prefix, cutting at the first "] " only, so a later
    // bracket in a message survives. A log that cannot be opened gives an empty list; callers then
    // read lines with value(), which yields an empty text for a missing index instead of failing.
    QStringList debugLines() const
    {
        QFile file(log.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString& line :
             QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line.section(QStringLiteral("] "), 1);
        return lines;
    }
};

// Allows for rounding when images are scaled and blended: each channel, alpha included, may differ
// by up to 3. A red of 203 matches 200, and 204 does not.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3 && std::abs(a.alpha() - b.alpha()) <= 3;
}

} // namespace

class TestNotificationPresenter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { MessageCapture::install(); }
    // A new fixture for each test and data row means that posted notifications, request counts and
    // the flood window start from nothing.
    void init() { f = std::make_unique<Fixture>(); }
    void cleanup() { f.reset(); }

    void pushStableId_data();
    void pushStableId();
    void randomIdsDiffer();
    void contentOf_data();
    void contentOf();
    void circularLogo();
    void chimeIsWrittenOutWhenNotInstalled();
    void jobNotificationWithLogoDisc();
    void withoutUsableLogoPostedPlain_data();
    void withoutUsableLogoPostedPlain();
    void withoutTitleNothingIsPosted();
    void closesEarlierNotificationsOfTheSameJob();
    void refusedImageFallsBackToImagePath();
    void floodIsBounded();
    void clickOnUpdateNotification();
    void clickOnReminder_data();
    void clickOnReminder();
    void clickOnJobNotification();
    void clickCarriesWholeIds_data();
    void clickCarriesWholeIds();
    void latency_data();
    void latency();
    void clickWithoutKeys();
    void failedReadMarkIsIgnored();

private:
    std::unique_ptr<Fixture> f;
};

// The notification id is preferred, then the job id, each with its own prefix so that equal
// numbers of the two kinds cannot collide.
void TestNotificationPresenter::pushStableId_data()
{
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QString>("id");
    QTest::newRow("notification id")
        << QJsonObject{{"notification_id", 42}, {"job_id", 7}} << "notif-42";
    QTest::newRow("job id") << QJsonObject{{"job_id", 7}} << "job-7";
    // An id of the wrong type counts as absent and is not converted, so the choice moves on to the
    // job id. The same goes for the fraction below, which is not cut down to 4.
    QTest::newRow("id as text is ignored")
        << QJsonObject{{"notification_id", "42"}, {"job_id", 7}} << "job-7";
    QTest::newRow("fraction is ignored")
        << QJsonObject{{"notification_id", 4.5}, {"job_id", 7}} << "job-7";
    QTest::newRow("2^53-1 as the socket parses it")
        << QJsonDocument::fromJson(R"({"notification_id": 9007199254740991})").object()
        << "notif-9007199254740991";
    // This value has no exact double: it would round up to 2^63 and no longer fit. The row passes
    // only if the id stays a 64-bit integer from the parser to the text.
    QTest::newRow("2^63-1 as the socket parses it")
        << QJsonDocument::fromJson(R"({"job_id": 9223372036854775807})").object()
        << "job-9223372036854775807";
}

void TestNotificationPresenter::pushStableId()
{
    QFETCH(QJsonObject, payload);
    QFETCH(QString, id);
    QCOMPARE(NotificationPresenter::pushStableId(payload), id);
}

// Without any id there is nothing stable to derive, so each call makes up a new identifier, even
// for equal payloads. The 36 characters are those of a UUID without braces: 32 hex digits and 4
// hyphens, here in upper case.
void TestNotificationPresenter::randomIdsDiffer()
{
    const QString first = NotificationPresenter::pushStableId({{"title", "x"}});
    const QString second = NotificationPresenter::pushStableId({{"title", "x"}});
    QVERIFY(first != second);
    QCOMPARE(first, first.toUpper());
    QCOMPARE(first.size(), 36);
}

void TestNotificationPresenter::contentOf_data()
{
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<bool>("has");
    QTest::addColumn<QStringList>("texts");
    const QJsonObject alert{{"title", "A"}, {"subtitle", "B"}, {"body", "C"}};
    // The alert wins over a title at the top level, so "top" must not appear in the result.
    QTest::newRow("aps alert") << QJsonObject{{"aps", QJsonObject{{"alert", alert}}},
                                              {"title", "top"}}
                               << true << QStringList{"A", "B", "C"};
    QTest::newRow("top level") << QJsonObject{{"title", "T"}, {"body", "Bd"}} << true
                               << QStringList{"T", "", "Bd"};
    // An alert without a title is dropped as a whole. Its body "x" is not mixed with the title
    // from the top level, which is why the expected body is empty.
    QTest::newRow("alert without title falls back")
        << QJsonObject{{"aps", QJsonObject{{"alert", QJsonObject{{"body", "x"}}}}}, {"title", "T"}}
        << true << QStringList{"T", "", ""};
    // A title is the one required text. If it is missing or is not a string, there is no content
    // at all, even with a body present.
    QTest::newRow("no title") << QJsonObject{{"body", "only"}} << false << QStringList{};
    QTest::newRow("title not text") << QJsonObject{{"title", 5}} << false << QStringList{};
}

void TestNotificationPresenter::contentOf()
{
    QFETCH(QJsonObject, payload);
    QFETCH(bool, has);
    QFETCH(QStringList, texts);
    const std::optional<PushContent> content = NotificationPresenter::contentOf(payload);
    // Comparing has_value() first also guards the lines below, since a failing QCOMPARE returns
    // before the empty optional could be read.
    QCOMPARE(content.has_value(), has);
    if (has)
        QCOMPARE((QStringList{content->title, content->subtitle, content->body}), texts);
}

void TestNotificationPresenter::circularLogo()
{
    QVERIFY(NotificationPresenter::circularLogo(QImage()).isNull());
    QVERIFY(NotificationPresenter::circularLogoPNG(QImage()).isEmpty());

    // A logo with transparent corners: the disc shows through them, the square around it not.
    QImage logo(10, 10, QImage::Format_ARGB32);
    // Only the 4 by 4 block in the middle is opaque, so a sample near the rim tells whether the
    // white disc lies behind the logo.
    logo.fill(Qt::transparent);
    for (int y = 3; y < 7; ++y)
        for (int x = 3; x < 7; ++x)
            logo.setPixelColor(x, y, QColor(200, 30, 40));
    // As large as notification servers draw an image, no larger.
    const QImage disc = NotificationPresenter::circularLogo(logo);
    QCOMPARE(disc.size(), QSize(128, 128));
    // The disc has its centre near (64, 64) and a radius of 64. The point (64, 5) is 59 away, so
    // it is inside and white, while (2, 2) is about 88 away and must be fully transparent.
    QVERIFY(near(disc.pixelColor(64, 64), QColor(200, 30, 40)));
    QVERIFY(near(disc.pixelColor(64, 5), QColor(Qt::white)));
    QCOMPARE(disc.pixelColor(2, 2).alpha(), 0);
    // Decoding the PNG again shows that the bytes are a real image of the same size, not merely
    // that they are not empty.
    const QImage decoded = QImage::fromData(NotificationPresenter::circularLogoPNG(logo), "PNG");
    QCOMPARE(decoded.size(), QSize(128, 128));
}

void TestNotificationPresenter::chimeIsWrittenOutWhenNotInstalled()
{
    // test-env's XDG data folders hold no installed copy.
    const QString folder = f->dir.filePath(QStringLiteral("runtime"));
    const QString path = NotificationFiles::notificationSoundFile(folder);
    QCOMPARE(path, folder + QStringLiteral("/job-chime.oga"));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The written file must match the copy built into the program byte for byte. The check for
    // "OggS", the mark that opens an Ogg stream, rules out two equally wrong files.
    QFile resource(QStringLiteral(":/quorvane/sounds/job-chime.oga"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QCOMPARE(bytes, resource.readAll());
    QVERIFY(bytes.startsWith("OggS"));
    // Asked again, the same file serves.
    QCOMPARE(NotificationFiles::notificationSoundFile(folder), path);
}

void TestNotificationPresenter::jobNotificationWithLogoDisc()
{
    const QJsonObject payload = f->push(42, 7, f->logoUrl());
    // The logo is downloaded before anything is posted, so the result arrives only after the event
    // loop has run and has to be polled for.
    emit f->events.wsNotificationReceived(payload);
    QTRY_COMPARE(f->notifications.posted.size(), 1);

    const DesktopNotification& posted = f->notifications.posted.constFirst();
    QCOMPARE(posted.identifier, QStringLiteral("notif-42"));
    // With a usable logo the notification takes the form of a message from the company: its name
    // is the summary, and the job title moves to the first line of the body.
    QCOMPARE(posted.summary, QStringLiteral("Acme Robotics"));
    QCOMPARE(posted.body, QStringLiteral("Staff Robotics Engineer\nAcme Robotics\nBerlin · €120k"));
    QCOMPARE(posted.soundFile, f->soundFile);
    // The whole payload travels with the notification, because a later click has nothing else from
    // which to learn the job, the company or the time sent.
    QCOMPARE(QJsonObject::fromVariantMap(posted.userInfo), payload);
    QCOMPARE(posted.image.size(), QSize(128, 128));
    // The logo (a rounded square in the company's colour) over the white disc.
    QVERIFY(near(posted.image.pixelColor(9, 64), LogoRoutes::colourOf("acme-robotics")));
    QCOMPARE(posted.image.pixelColor(1, 1).alpha(), 0);
    QCOMPARE(f->fake.count(LogoRoutes::logoPath("acme-robotics")), 1);

    // These lines are compared by position, so their order is fixed too: arrival, download, style,
    // posting. The download line is matched only at its start and end because the byte count in
    // between depends on the image.
    const QStringList lines = f->debugLines();
    QCOMPARE(lines.value(0),
             QStringLiteral("didReceiveRemoteNotification called, stableId: notif-42"));
    QVERIFY(lines.value(1).startsWith("Logo download: "));
    QVERIFY(lines.value(1).endsWith(" bytes, error: none"));
    QCOMPARE(lines.value(2), QStringLiteral("Communication style applied OK"));
    QCOMPARE(lines.value(3),
             QStringLiteral("Local notification added (id: notif-42), error: none"));
}

// Whatever is wrong with the logo, the push must still be posted, only without a picture.
void TestNotificationPresenter::withoutUsableLogoPostedPlain_data()
{
    QTest::addColumn<QString>("logo");
    QTest::newRow("no logo_url") << "";
    QTest::newRow("not http") << "ftp://127.0.0.1/logo.png";
    QTest::newRow("file address") << "file:///etc/passwd";
    QTest::newRow("not an address") << "::not a url::";
    // This and the next row are placeholders. Qt Test calls the _data function before init(), when
    // there is no fixture yet and so no service address; the test swaps in the real address.
    QTest::newRow("error page") << "NOT_FOUND";
    QTest::newRow("dimension bomb") << "BOMB";
}

void TestNotificationPresenter::withoutUsableLogoPostedPlain()
{
    QFETCH(QString, logo);
    if (logo == QLatin1String("NOT_FOUND"))
        logo = f->fake.url(LogoRoutes::notFoundPath).toString();
    if (logo == QLatin1String("BOMB"))
        logo = f->fake.url(LogoRoutes::bombPath).toString();
    emit f->events.wsNotificationReceived(f->push(5, 9, logo));
    QTRY_COMPARE(f->notifications.posted.size(), 1);
    const DesktopNotification& posted = f->notifications.posted.constFirst();
    QCOMPARE(posted.identifier, QStringLiteral("notif-5"));
    // Without a logo the job title is the summary and is not repeated in the body, unlike the
    // company form in jobNotificationWithLogoDisc().
    QCOMPARE(posted.summary, QStringLiteral("Staff Robotics Engineer"));
    QCOMPARE(posted.body, QStringLiteral("Acme Robotics\nBerlin · €120k"));
    QVERIFY(posted.image.isNull());
    QVERIFY(posted.imagePath.isEmpty());
    QCOMPARE(posted.soundFile, f->soundFile);
    QVERIFY(f->debugLines().contains("Local notification added (id: notif-5), error: none"));
}

void TestNotificationPresenter::withoutTitleNothingIsPosted()
{
    emit f->events.wsNotificationReceived({{"job_id", 4}, {"logo_url", f->logoUrl()}});
    // There is no event to wait for when nothing should happen, so the event loop runs for a short
    // fixed time to let a wrong post or request show itself.
    QTest::qWait(100);
    QVERIFY(f->notifications.posted.isEmpty());
    // The payload does carry a logo address, so a count of 0 proves that the title is checked
    // before any download starts.
    QCOMPARE(f->fake.count(), 0);
    QCOMPARE(f->debugLines().value(1),
             QStringLiteral("No title in push, nothing posted (stableId: job-4)"));
}

void TestNotificationPresenter::closesEarlierNotificationsOfTheSameJob()
{
    // Three notifications are already on screen: one for the same job, one for another job and one
    // without a job. Only the first may be closed, and the match is made on the job_id carried
    // with it, not on its identifier.
    f->notifications.show("notif-1", {{"job_id", 7}});
    f->notifications.show("notif-2", {{"job_id", 8}});
    f->notifications.show("quorvane.update-available", {});
    emit f->events.wsNotificationReceived(f->push(3, 7, QString()));
    QTRY_COMPARE(f->notifications.posted.size(), 1);
    QCOMPARE(f->notifications.removed, QStringList{"notif-1"});
    QVERIFY(f->debugLines().contains("Removed 1 system notification(s) for job 7"));
    // Sorted so that the comparison does not depend on the order in which the fake lists them.
    QStringList shown = f->notifications.delivered();
    shown.sort();
    QCOMPARE(shown, (QStringList{"notif-2", "notif-3", "quorvane.update-available"}));

    // The same push again replaces its own notification instead of closing it.
    emit f->events.wsNotificationReceived(f->push(3, 7, QString()));
    QTRY_COMPARE(f->notifications.posted.size(), 2);
    // The second push has the identifier notif-3, which is already shown for job 7. Since the list
    // of removals has not grown, the presenter must leave out the push's own identifier when it
    // closes others.
    QCOMPARE(f->notifications.removed, QStringList{"notif-1"});
}

void TestNotificationPresenter::refusedImageFallsBackToImagePath()
{
    // Makes the notification layer turn down image data, so two posts are expected: the refused
    // one at index 0 and the fallback at index 1.
    f->notifications.refuseImages = true;
    emit f->events.wsNotificationReceived(f->push(11, 12, f->logoUrl()));
    QTRY_COMPARE(f->notifications.posted.size(), 2);
    const DesktopNotification& fallback = f->notifications.posted.at(1);
    QCOMPARE(fallback.identifier, QStringLiteral("notif-11"));
    // The fallback goes back to the plain form, with the title as summary, and passes the picture
    // as a file path instead of as image data.
    QCOMPARE(fallback.summary, QStringLiteral("Staff Robotics Engineer"));
    QCOMPARE(fallback.body, QStringLiteral("Acme Robotics\nBerlin · €120k"));
    QVERIFY(fallback.image.isNull());
    QVERIFY(fallback.imagePath.startsWith(f->dir.filePath("runtime") + "/logo_"));
    QVERIFY(fallback.imagePath.endsWith(".png"));
    QVERIFY(QFile::exists(fallback.imagePath));
    QCOMPARE(QImage(fallback.imagePath).size(), QSize(128, 128));
    // Masks out all but the group and other read bits. Both must be clear, so only the owner can
    // read the saved logo.
    QCOMPARE(QFile::permissions(fallback.imagePath) & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
    const QStringList lines = f->debugLines();
    QVERIFY(lines.contains("Communication style error: the notification server refused the "
                           "image, falling back to attachment"));
    QVERIFY(lines.contains("Fallback attachment created OK"));
    // The presenter keeps track of the files it wrote. The steps below rely on that: closing the
    // notification must remove both the file and its place in this list.
    QCOMPARE(f->presenter->imageFiles(), QStringList{fallback.imagePath});

    // The file goes with the notification.
    f->notifications.closeByUser("notif-11");
    QVERIFY(!QFile::exists(fallback.imagePath));
    QVERIFY(f->presenter->imageFiles().isEmpty());
}

void TestNotificationPresenter::floodIsBounded()
{
    // Sends 15 pushes more than a window allows. With the limit of 10 named in the message below
    // that makes 25 frames, of which 10 are posted and 15 dropped. Each has its own notification
    // and job id, so none replaces or closes another.
    const int frames = NotificationPresenter::maxPresentationsPerWindow + 15;
    for (int i = 0; i < frames; ++i)
        emit f->events.wsNotificationReceived(f->push(1000 + i, 2000 + i, f->logoUrl()));
    QTRY_COMPARE(f->notifications.posted.size(), NotificationPresenter::maxPresentationsPerWindow);
    // The wait above ends as soon as the limit is reached. Running on for a moment and counting
    // again catches a post that comes late and exceeds it.
    QTest::qWait(100);
    QCOMPARE(f->notifications.posted.size(), NotificationPresenter::maxPresentationsPerWindow);
    // Dropped pushes must not cost a download either, so the number of logo requests is bounded in
    // the same way.
    QCOMPARE(f->fake.count(LogoRoutes::logoPath("acme-robotics")),
             NotificationPresenter::maxPresentationsPerWindow);
    // Nothing is reported while the window is open; the drops are summed up in one line when it
    // ends, so a flood does not fill the log.
    QCOMPARE(MessageCapture::count("[NOTIF] Dropped"), 0);

    f->clock.advance(NotificationPresenter::floodWindow);
    QCOMPARE(MessageCapture::count("[NOTIF] Dropped 15 job notification(s): more than 10 arrived within "
                           "60 s"),
             1);
    // Once the window has passed, a new push is posted again, which shows that the count starts
    // over.
    emit f->events.wsNotificationReceived(f->push(5000, 6000, QString()));
    QTRY_COMPARE(f->notifications.posted.size(),
                 NotificationPresenter::maxPresentationsPerWindow + 1);
    // The second window dropped nothing, so its end adds no line and the count stays at 1.
    f->clock.advance(NotificationPresenter::floodWindow);
    QCOMPARE(MessageCapture::count("[NOTIF] Dropped"), 1);
}

void TestNotificationPresenter::clickOnUpdateNotification()
{
    QSignalSpy popover(f->presenter.get(), &PopoverRequests::popoverRequested);
    QSignalSpy tapped(&f->events, &AppEvents::notificationTapped);
    // The job_id is there on purpose: the identifier alone must decide, so the click starts an
    // update check and is not handled as a job click.
    f->notifications.show("quorvane.update-available", {{"job_id", 1}});
    f->notifications.click("quorvane.update-available");
    QCOMPARE(f->updateCheck.checks, 1);
    QVERIFY(f->analytics.events.isEmpty());
    QCOMPARE(popover.count(), 0);
    QCOMPARE(tapped.count(), 0);
}

void TestNotificationPresenter::clickOnReminder_data()
{
    QTest::addColumn<QJsonValue>("url");
    QTest::addColumn<QUrl>("opened");
    // A reminder with no usable web address still opens something. Missing, non-text and script
    // addresses, and one without a host, all lead to this page.
    const QUrl fallback("https://app.quorvane.test/?tab=applications&auth=signin");
    QTest::newRow("https url") << QJsonValue("https://app.quorvane.test/jobs/9")
                               << QUrl("https://app.quorvane.test/jobs/9");
    QTest::newRow("no url") << QJsonValue() << fallback;
    QTest::newRow("url not text") << QJsonValue(12) << fallback;
    QTest::newRow("script address") << QJsonValue("javascript:alert(1)") << fallback;
    QTest::newRow("not an address") << QJsonValue("http://") << fallback;
}

void TestNotificationPresenter::clickOnReminder()
{
    QFETCH(QJsonValue, url);
    QFETCH(QUrl, opened);
    QJsonObject payload{{"type", "reminder"}, {"notification_id", 4}};
    // The null row leaves the key out, so it tests a missing url and not a JSON null.
    if (!url.isNull())
        payload.insert("url", url);
    QSignalSpy popover(f->presenter.get(), &PopoverRequests::popoverRequested);
    QSignalSpy tapped(&f->events, &AppEvents::notificationTapped);
    f->notifications.show("notif-4", payload.toVariantMap());
    f->notifications.click("notif-4");
    // A reminder ends at the browser. Although the payload has a notification id, nothing is
    // marked as read, and no analytics event, popover or tap signal follows.
    QCOMPARE(f->opener.opened, QList<QUrl>{opened});
    QVERIFY(f->analytics.events.isEmpty());
    QVERIFY(f->marker.marked.isEmpty());
    QCOMPARE(popover.count(), 0);
    QCOMPARE(tapped.count(), 0);
}

void TestNotificationPresenter::clickOnJobNotification()
{
    QJsonObject payload = f->push(5, 9, f->logoUrl());
    // Moves the sending time 60 seconds before the manual clock's present, which gives exactly the
    // latency_seconds of 60 expected below.
    payload.insert("sent_at", isoMs(f->clock.now().addSecs(-60)));
    QSignalSpy popover(f->presenter.get(), &PopoverRequests::popoverRequested);
    QSignalSpy tapped(&f->events, &AppEvents::notificationTapped);
    f->notifications.show("notif-5", payload.toVariantMap());
    f->notifications.click("notif-5");

    QCOMPARE(f->analytics.events, QStringList{"Job Opened"});
    // The whole map is compared, so an extra property fails the test as much as a missing one.
    QCOMPARE(f->analytics.lastProperties, (QVariantMap{{"source", "notification"},
                                                       {"notification_id", 5},
                                                       {"job_id", 9},
                                                       {"company_id", 3},
                                                       {"company_name", "Acme Robotics"},
                                                       {"latency_seconds", 60}}));
    QCOMPARE(popover.count(), 1);
    QCOMPARE(f->marker.marked, QList<qint64>{5});
    QCOMPARE(tapped.count(), 1);
    QVERIFY(f->opener.opened.isEmpty());
}

// Ids must survive the click without being narrowed or rounded on the way through the JSON value,
// the variant map and the analytics.
void TestNotificationPresenter::clickCarriesWholeIds_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("notificationId");
    QTest::addColumn<qint64>("jobId");
    QTest::addColumn<qint64>("companyId");
    // 3000000000 is already too large for a signed 32-bit integer, and 5000000002 does not fit an
    // unsigned one either; cut to 32 bits it would become 705032706.
    QTest::newRow("above 2^32")
        << QByteArray(
               R"({"notification_id":3000000000,"job_id":4000000001,"company_id":5000000002})")
        << qint64(3'000'000'000) << qint64(4'000'000'001) << qint64(5'000'000'002);
    // 9007199254740993 is 2^53+1, which a double cannot hold and would turn into 9007199254740992,
    // so a single step through a double fails this row.
    QTest::newRow("2^53-1 and past it")
        << QByteArray(R"({"notification_id":9007199254740991,"job_id":9007199254740993,)"
                      R"("company_id":9223372036854775807})")
        << qint64(9'007'199'254'740'991) << qint64(9'007'199'254'740'993)
        << std::numeric_limits<qint64>::max();
}

void TestNotificationPresenter::clickCarriesWholeIds()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, notificationId);
    QFETCH(qint64, jobId);
    QFETCH(qint64, companyId);
    // The payload as the socket client parses the frame.
    const QJsonObject payload = QJsonDocument::fromJson(json).object();
    QVERIFY(!payload.isEmpty());
    const QString identifier = NotificationPresenter::pushStableId(payload);
    QCOMPARE(identifier, QStringLiteral("notif-%1").arg(notificationId));
    f->notifications.show(identifier, payload.toVariantMap());
    f->notifications.click(identifier);
    QCOMPARE(f->marker.marked, QList<qint64>{notificationId});
    // The payload has no company name and no sending time, and the map is compared as a whole, so
    // keys without a value must be left out and not sent empty.
    QCOMPARE(f->analytics.lastProperties, (QVariantMap{{"source", "notification"},
                                                       {"notification_id", notificationId},
                                                       {"job_id", jobId},
                                                       {"company_id", companyId}}));
}

void TestNotificationPresenter::latency_data()
{
    QTest::addColumn<QString>("sentAt");
    QTest::addColumn<QVariant>("latency");
    // The expected values put the clock at 12:00:00 UTC. The delay here is 59.75 seconds and is
    // reported as 59, so the fraction is cut off and not rounded up.
    QTest::newRow("with fraction") << "2026-01-01T11:59:00.250Z" << QVariant(59);
    // Only the form with fractional seconds is accepted. The same time without them gives no
    // latency, just like text that is not a date.
    QTest::newRow("without fraction") << "2026-01-01T11:59:00Z" << QVariant();
    // A sender whose clock runs 30 seconds ahead gives a negative latency, which is passed on as
    // it is and not raised to 0.
    QTest::newRow("sender ahead") << "2026-01-01T12:00:30.000Z" << QVariant(-30);
    QTest::newRow("not a date") << "yesterday" << QVariant();
}

void TestNotificationPresenter::latency()
{
    QFETCH(QString, sentAt);
    QFETCH(QVariant, latency);
    f->notifications.show("job-9", {{"job_id", 9}, {"sent_at", sentAt}});
    f->notifications.click("job-9");
    // value() returns an invalid QVariant for a missing key, so the rows expecting QVariant()
    // stand for a property that was not sent.
    QCOMPARE(f->analytics.lastProperties.value("latency_seconds"), latency);
}

void TestNotificationPresenter::clickWithoutKeys()
{
    QSignalSpy popover(f->presenter.get(), &PopoverRequests::popoverRequested);
    QSignalSpy tapped(&f->events, &AppEvents::notificationTapped);
    // Neither the identifier nor the empty data says what was clicked. It is still handled as a
    // job click: the popover opens and the tap is announced, but with no id there is nothing to
    // mark as read.
    f->notifications.show("ABC", {});
    f->notifications.click("ABC");
    QCOMPARE(f->analytics.lastProperties, (QVariantMap{{"source", "notification"}}));
    QCOMPARE(popover.count(), 1);
    QCOMPARE(tapped.count(), 1);
    QVERIFY(f->marker.marked.isEmpty());
}

void TestNotificationPresenter::failedReadMarkIsIgnored()
{
    // The marker records the id and then throws. The tap must still be announced once, so a failed
    // request, for example without a session, does not stop the user's click from working.
    f->marker.fail = true;
    QSignalSpy tapped(&f->events, &AppEvents::notificationTapped);
    f->notifications.show("notif-5", {{"notification_id", 5}});
    f->notifications.click("notif-5");
    QCOMPARE(f->marker.marked, QList<qint64>{5});
    QCOMPARE(tapped.count(), 1);
}

QTEST_MAIN(TestNotificationPresenter)
#include "test_notification_presenter.moc"
