// The signed-in screen in QML on the real feed model and screen controller, against the
// stand-in service: each state rendered offscreen to <build>/screens (loading, cards in every
// apply state, error, empty, the survey, the banner, the menus), the tab at appearance,
// keyboard reach and accessible names.

#include "api/CachedAsyncImage.h"
#include "api/ImageCache.h"
#include "api/ImageLoader.h"
#include "app/AccessibilityTree.h"
#include "app/AppWiring.h"
#include "app/ScreenRenderer.h"
#include "app/Theme.h"
#include "feed/FeedScreenController.h"
#include "feed/FeedViewsFixture.h"
#include "feed/NotificationViewModel.h"
#include "feed/SurveyController.h"
#include "platform/AppEvents.h"
#include "session/OutstandingReplies.h"

#include <QAccessible>
#include <QJsonArray>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <limits>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

namespace {

// Stands in for the pushService context property. The three members are plain fields behind MEMBER
// properties, so a test sets them directly, and such a write from C++ emits no changed().
class FakePush : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString authorizationStatus MEMBER authorizationStatus NOTIFY changed)
    Q_PROPERTY(bool isAuthorized MEMBER isAuthorized NOTIFY changed)
public:
    QString authorizationStatus = QStringLiteral("authorized");
    bool isAuthorized = true;
    // Counts the status checks the screen asks for; banner() reads it to prove that at least one
    // was made.
    int checks = 0;
    Q_INVOKABLE void checkAuthorizationStatus() { ++checks; }
    Q_INVOKABLE void requestPermission() {}
    Q_INVOKABLE void openNotificationSettings() {}
signals:
    void changed();
};

// Stands in for launchAtLogin. It holds real state, so menus() can see the effect of a menu entry
// by reading isEnabled afterwards.
class FakeLaunchAtLogin : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled MEMBER isEnabled NOTIFY isEnabledChanged)
public:
    bool isEnabled = true;
    Q_INVOKABLE void toggle()
    {
        // The value flips before the signal goes out, so a binding that reads it again on
        // isEnabledChanged gets the new one.
        isEnabled = !isEnabled;
        emit isEnabledChanged();
    }
signals:
    void isEnabledChanged();
};

class FakeUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates MEMBER canCheckForUpdates NOTIFY changed)
public:
    // False from the start, which is the state menus() expects to find as a disabled entry in the
    // settings menu.
    bool canCheckForUpdates = false;
    int checks = 0;
    Q_INVOKABLE void checkForUpdates() { ++checks; }
signals:
    void changed();
};

// Items by object name in the visual tree: a list's delegates are not QObject children of the
// screen.
void collectItems(QQuickItem* under, const QString& name, QList<QQuickItem*>& out)
{
    // A null parent leaves the list empty, so a search under a missing item finds nothing instead
    // of crashing.
    if (!under)
        return;
    // Depth first, with an item added ahead of its own descendants. The first hit for a name is
    // therefore the outermost one on its branch.
    for (QQuickItem* child : under->childItems()) {
        // An empty name matches every item. Callers use that to search by property instead, as
        // menus() does when it looks for a card by its jobId.
        if (name.isEmpty() || child->objectName() == name)
            out.append(child);
        collectItems(child, name, out);
    }
}

QList<QQuickItem*> itemsNamed(QQuickItem* under, const QString& name)
{
    QList<QQuickItem*> out;
    collectItems(under, name, out);
    return out;
}

// A job with a salary, a place and apply support, on top of the fixture's basic one. Tests then
// change single fields: insert() replaces a key that is already there, and remove() takes one out.
QJsonObject job(qint64 id, const QString& title, const QString& company, const QDateTime& at)
{
    QJsonObject j = RestRoutes::makeJob(id, title, company, at);
    j.insert("is_apply_supported", true);
    j.insert("location_display", "Berlin, Germany · Remote");
    j.insert("salary_min", 90000);
    j.insert("salary_max", 120000);
    j.insert("salary_currency", "EUR");
    return j;
}

// Numbers the names from 1 in the order given: {"Rust", "Linux"} becomes ids 1 and 2. The ids are
// unique within one call, not between jobs.
QJsonArray skills(const QStringList& names)
{
    QJsonArray out;
    int id = 1;
    for (const QString& name : names)
        out.append(QJsonObject{{"id", id++}, {"name", name}});
    return out;
}

// The screen on the real model and controller, with fakes for the shell's shared services.
struct Screen {
    // Declared first and so destroyed last: the session, the factories and the view below are
    // built on the service, clock and state it owns.
    FeedViewsFixture f;
    AppEvents events;
    FakePush push;
    FakeLaunchAtLogin launch;
    FakeUpdater updater;
    std::unique_ptr<AuthServiceSession> session;
    std::unique_ptr<NotificationViewModelFactory> models;
    std::unique_ptr<FeedScreenFactory> screens;
    // Declared last so that it is destroyed first. The QML context holds raw pointers to the
    // factories, the session and the fakes above, and these have to outlive the screen that is
    // bound to them.
    QQuickView view;

    // Has to succeed before load(), which hands the objects made here to QML. Between the two
    // calls a test sets the jobs and queues the replies that the first requests are to meet.
    bool start()
    {
        if (!f.start())
            return false;
        session = std::make_unique<AuthServiceSession>(*f.h.auth);
        // Only pointers into this Screen go in here, so the Screen has to stay where it is for as
        // long as the models live.
        FeedServices feed;
        feed.api = f.api();
        feed.clock = &f.h.clock;
        // The same AppEvents object the test holds, so a test can emit a pushed event on it and
        // have the model react.
        feed.events = &events;
        feed.tovrakState = f.h.tovrak.get();
        // Analytics calls land in the fixture's event list in the order they are made; the tests
        // read them back by name.
        feed.track = [this](const QString& name, const QVariantMap& properties) {
            f.events.append({name, properties});
        };
        models = std::make_unique<NotificationViewModelFactory>(feed);
        screens = std::make_unique<FeedScreenFactory>(f.screenServices());
        return true;
    }

    bool load(QSize size = QSize(400, 500))
    {
        // The context properties are set before setSource(), because bindings are evaluated while
        // the screen is created and would not find names added later.
        QQmlContext* context = view.rootContext();
        context->setContextProperty("feedModels", models.get());
        context->setContextProperty("feedScreens", screens.get());
        context->setContextProperty("authService", session.get());
        context->setContextProperty("pushService", &push);
        context->setContextProperty("launchAtLogin", &launch);
        context->setContextProperty("updater", &updater);
        context->setContextProperty("tovrakState", f.h.tovrak.get());
        // The root item follows the window's size, so resizing the view in a test lays the screen
        // out again.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        view.setSource(QUrl("qrc:/quorvane/feed/qml/NotificationView.qml"));
        // A qrc source is loaded at once, so a status other than Ready is already final here, and
        // the QML errors are printed to explain the failed test.
        if (view.status() != QQuickView::Ready) {
            for (const QQmlError& error : view.errors())
                qWarning().noquote() << error.toString();
            return false;
        }
        view.show();
        // Rendering and layout need an exposed window; false here means that it did not appear
        // within Qt's default time.
        return QTest::qWaitForWindowExposed(&view);
    }

    QQuickItem* root() const { return view.rootObject(); }
    // Gives the first match in tree order, or null when there is none. With several cards on
    // screen, a name such as "downvoteButton" exists once per card and this picks the first.
    QQuickItem* item(const char* name) const
    {
        // From the window's content: pop-ups (the survey) sit on its overlay, beside the screen.
        const QList<QQuickItem*> found = itemsNamed(view.contentItem(), QString::fromLatin1(name));
        return found.isEmpty() ? nullptr : found.constFirst();
    }
    // Read from the root item's property, so it needs a loaded screen: before load() there is no
    // root object to ask.
    NotificationViewModel* model() const
    {
        return qobject_cast<NotificationViewModel*>(
            root()->property("viewModel").value<QObject*>());
    }
    FeedScreenController* controller() const
    {
        return qobject_cast<FeedScreenController*>(root()->property("screen").value<QObject*>());
    }
    // Needed after load() and again after each time the window is shown, since appearing puts the
    // screen back on the "tovrak" tab.
    void showFeedTab() { root()->setProperty("selectedTab", QStringLiteral("notifications")); }
    // Loads the screen and shows its feed once the first page is in.
    bool showLoadedFeed()
    {
        // The jobs have to be in the fixture before this call, because load() sets off the first
        // request.
        if (!load())
            return false;
        showFeedTab();
        // Loading ends on an error as well as on a page of jobs, so true here says the first load
        // is over, not that it succeeded.
        if (!QTest::qWaitFor([this] { return !model()->isLoading(); }, 10000))
            return false;
        return settle();
    }
    // A fixed wait of 250 ms, about twice the 120 ms fade. It returns true so that callers can put
    // it in QVERIFY or return it directly.
    bool settle()
    {
        QTest::qWait(250); // the 0.12 s cross-fade and the list's layout
        return true;
    }
};

// Whether the item can be seen, judged through its ancestors. An item's opacity() is its own
// value, so a child of a faded-out parent still reports 1 and the parents have to be asked too. An
// opacity just above 0 counts as shown, which is why checks that something is gone usually follow
// settle().
bool isShown(QQuickItem* item)
{
    for (QQuickItem* i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() == 0)
            return false;
    }
    // Null skips the loop and gives false, so isShown(s.item("x")) also works for an item that was
    // not created.
    return item != nullptr;
}

} // namespace

class FeedScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Replies still running are ended while the network manager exists; the members are destroyed
    // after this slot.
    void cleanupTestCase() { quorvane::test::endOutstandingReplies(*m_imageNetwork); }

    void loading();
    void cardsInEveryApplyState();
    void errorWithRetry();
    void offlineKeepsTheHeldJobs();
    void empty();
    void survey();
    void banner();
    void menus();
    void autoApplyTabAtEveryAppearance();
    void keyboardAndAccessibleNames();
    void feedbackBoxGlowsOnDownvote();
    void refreshKeepsTheScrollPosition();
    void notSentFeedbackAndCopiedShare();
    void cardTapsReachTheServiceUnderTheCardsId_data();
    void cardTapsReachTheServiceUnderTheCardsId();

private:
    // Declared ahead of the loader, which is built on a reference to it, so that the loader is
    // destroyed first.
    std::unique_ptr<QNetworkAccessManager> m_imageNetwork;
    std::unique_ptr<ImageCache> m_cache;
    std::unique_ptr<ImageLoader> m_loader;
};

// Runs once before the tests. The types have to be registered before the first screen loads, as
// its QML may import them.
void FeedScreensTest::initTestCase()
{
    registerThemeTypes();
    m_imageNetwork = std::make_unique<QNetworkAccessManager>();
    m_cache = std::make_unique<ImageCache>();
    m_loader = std::make_unique<ImageLoader>(*m_imageNetwork);
    // The cache and loader are passed by reference and kept as members, so they outlast every
    // Screen the tests make.
    registerImageTypes(*m_cache, *m_loader);
}

// Holds the first page back for good, so the state that normally passes in a moment can be checked
// and drawn.
void FeedScreensTest::loading()
{
    Screen s;
    QVERIFY(s.start());
    // More than one unanswered reply is queued, so that a repeated request for the feed hangs as
    // well and cannot end the loading state.
    for (int i = 0; i < 3; ++i)
        s.f.h.fake.enqueue("GET", RestRoutes::feedPath, ScriptedReply::noAnswer());
    QVERIFY(s.load());
    s.showFeedTab();
    QVERIFY(s.settle());
    QVERIFY(s.model()->isLoading());
    QVERIFY(isShown(s.item("jobListSkeleton")));
    QVERIFY(!isShown(s.item("jobList")));
    // An empty result from saveScreen counts as a failure, so a picture that was not written fails
    // the test.
    QVERIFY(!test::saveScreen(&s.view, "feed-loading").isEmpty());
}

// Works in three stages: nine jobs whose data alone sets some of the states, four applies that are
// answered differently, and one status poll that moves two of them on. The apply areas are then
// read from the cards.
void FeedScreensTest::cardsInEveryApplyState()
{
    Screen s;
    QVERIFY(s.start());
    // Ages are counted from the test clock, not the system's, so the cards' relative times do not
    // depend on when the test runs.
    const QDateTime now = s.f.h.clock.now();
    RestRoutes& rest = *s.f.rest;
    QJsonObject first = job(1, "Senior Backend Engineer", "Acme Robotics", now.addSecs(-120));
    first.insert("matched_skills", skills({"Go", "PostgreSQL", "Kubernetes", "gRPC", "AWS"}));
    first.insert("skill_count", 8);
    QJsonObject applied = job(2, "Platform Engineer", "Northwind", now.addSecs(-3600));
    applied.insert("is_applied", true);
    applied.insert("matched_skills", skills({"Rust", "Linux"}));
    applied.insert("skill_count", 6);
    QJsonObject failing = job(3, "Site Reliability Engineer", "Globex", now.addSecs(-7200));
    QJsonObject running = job(4, "Data Engineer", "Initech", now.addSecs(-10800));
    // Carries no flag of its own. Its state comes from the application added below, which names
    // job 5.
    QJsonObject withApplication = job(5, "Staff Engineer", "Umbrella", now.addSecs(-86400));
    QJsonObject notInterested = job(6, "Frontend Developer", "Hooli", now.addSecs(-2 * 86400));
    notInterested.insert("is_not_interested", true);
    QJsonObject already =
        job(7, "<b>Markup</b> Engineer", "Pied <i>Piper</i>", now.addSecs(-3 * 86400));
    QJsonObject expiring = job(8, "ML Engineer", "Soylent", now.addSecs(-4 * 86400));
    // The sparsest card: no company, no salary, no apply support, and already read.
    QJsonObject plain = job(9, "Support Engineer", "", now.addSecs(-10 * 86400));
    plain.insert("is_apply_supported", false);
    plain.remove("salary_min");
    plain.remove("salary_max");
    plain.insert("read_at", "2026-01-01T10:00:00Z");
    rest.jobs = {first,         applied, failing,  running, withApplication,
                 notInterested, already, expiring, plain};
    // Two resumes make the apply area of an untouched job a menu; with a single one the button
    // applies directly, as the card tap test shows.
    rest.resumes = {RestRoutes::makeResume(31, "Backend CV", true, now),
                    RestRoutes::makeResume(32, "Data CV", false, now)};
    QJsonObject application =
        RestRoutes::makeApplication(51, 5, "submitted", "Staff Engineer", "Umbrella", now);
    application.insert("pipeline_stage", "interviewing");
    rest.applications = {application};

    // A list creates delegates only near its visible part, so the window is made tall too, or the
    // search below would miss cards.
    QVERIFY(s.load(QSize(400, 1200)));
    s.showFeedTab();
    // Tall enough for every card at once (the popover's list stops at 350).
    s.root()->setProperty("listMaxHeight", 1200);
    NotificationViewModel* model = s.model();
    QVERIFY(model);
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), 10000);
    QCOMPARE(model->jobList().size(), 9);
    // Resumes and applications are waited for separately from the jobs. Checked too early, card 1
    // might have no resumes to offer and card 5 no application.
    QTRY_COMPARE_WITH_TIMEOUT(model->resumes().size(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(model->applicationsByJobId().size(), 1, 10000);

    // The applies, each to its state.
    s.f.h.fake.enqueue("POST", RestRoutes::applyPath(3), ScriptedReply::text(500, "boom"));
    // A 202 means accepted but not finished: the job becomes "pending" until a status poll says
    // more.
    s.f.h.fake.enqueue("POST", RestRoutes::applyPath(4), ScriptedReply::json(202, QJsonObject{}));
    // A conflict with the code job_already_applied is no failure to the user. The model turns it
    // into "submitted", and the card shows the same area as job 2, which came from the service as
    // applied.
    s.f.h.fake.enqueue("POST", RestRoutes::applyPath(7),
                       ScriptedReply::json(409, QJsonObject{{"code", "job_already_applied"},
                                                            {"detail", "Applied on 2 Jan."}}));
    s.f.h.fake.enqueue("POST", RestRoutes::applyPath(8), ScriptedReply::json(202, QJsonObject{}));
    // An empty QVariant applies without naming a resume, while job 4 names resume 31.
    model->apply(3, QVariant());
    model->apply(4, QVariant(31));
    model->apply(7, QVariant());
    model->apply(8, QVariant());
    // Makes card 7 both read and applied.
    model->markRead(7);
    QTRY_VERIFY_WITH_TIMEOUT(model->applyStates().value(3).status == "failed", 10000);
    // Jobs 4 and 8 have to be pending before the clock moves, since the poll below is about them.
    QTRY_VERIFY_WITH_TIMEOUT(model->applyStates().value(4).status == "pending", 10000);
    QTRY_VERIFY_WITH_TIMEOUT(model->applyStates().value(7).status == "submitted", 10000);
    QTRY_VERIFY_WITH_TIMEOUT(model->applyStates().value(8).status == "pending", 10000);
    // Job 4 is being filled in; job 8 expired.
    s.f.h.fake.route("POST", RestRoutes::batchStatusPath, [](const RecordedRequest& request) {
        // Answers just for the ids in the request, with the id as a string key, so {4, 8} gets an
        // entry for each and other ids are left out.
        QJsonObject reply;
        for (const QJsonValue& id : request.json().toObject().value("job_ids").toArray()) {
            if (id.toInteger() == 4)
                reply.insert("4", QJsonObject{{"status", "running"}, {"step", "filling_form"}});
            if (id.toInteger() == 8)
                reply.insert("8", QJsonObject{{"status", "expired"}});
        }
        return ScriptedReply::json(200, reply);
    });
    // Polling follows the test clock. Moving it 5 s makes the poll due without waiting, and the
    // route above has to be in place by then.
    s.f.h.clock.advance(5s);
    QTRY_VERIFY_WITH_TIMEOUT(model->applyStates().value(8).status == "expired", 10000);
    // The service sends the step as "filling_form"; the label is what the model makes of it.
    QTRY_COMPARE_WITH_TIMEOUT(model->applyStepLabel(4), QStringLiteral("Filling form..."), 10000);
    QVERIFY(s.settle());

    // The cards the list made, by job: what each apply area shows.
    QHash<int, QString> areas;
    // The apply area does not know its job, so the loop climbs to the nearest ancestor with a
    // jobId property and files the area under that id.
    for (QQuickItem* area : itemsNamed(s.root(), "applyArea")) {
        QQuickItem* card = area;
        while (card && !card->property("jobId").isValid())
            card = card->parentItem();
        if (card)
            areas.insert(card->property("jobId").toInt(), area->property("area").toString());
    }
    QCOMPARE(areas.value(1), QStringLiteral("resumeMenu"));
    QCOMPARE(areas.value(2), QStringLiteral("applied"));
    // A failed apply and an expired one (job 8) share the "outcome" area, although they reach it
    // differently: one by the 500 answer, the other by the poll.
    QCOMPARE(areas.value(3), QStringLiteral("outcome"));
    QCOMPARE(areas.value(5), QStringLiteral("none"));
    QCOMPARE(areas.value(7), QStringLiteral("applied"));
    QCOMPARE(areas.value(9), QStringLiteral("none"));
    QCOMPARE(areas.value(4), QStringLiteral("progress"));
    QCOMPARE(areas.value(8), QStringLiteral("outcome"));

    // Service texts are drawn as given, never as markup.
    bool sawMarkup = false;
    // The flag makes sure the title with the tags was really found; without it, a loop that
    // matched nothing would pass.
    for (QQuickItem* line : itemsNamed(s.root(), "titleLine")) {
        if (line->property("text").toString().startsWith("<b>Markup</b>")) {
            sawMarkup = true;
            QCOMPARE(line->property("textFormat").toInt(), int(Qt::PlainText));
        }
    }
    QVERIFY(sawMarkup);

    QVERIFY(!test::saveScreen(&s.view, "feed-apply-states").isEmpty());
    // Back to the popover's own size and list height for the second picture, with the states kept.
    s.view.resize(400, 500);
    s.root()->setProperty("listMaxHeight", 350);
    QVERIFY(s.settle());
    QVERIFY(!test::saveScreen(&s.view, "feed-loaded").isEmpty());
}

// A first load that fails leaves no jobs to show, so the error takes the whole area, with its own
// Retry.
void FeedScreensTest::errorWithRetry()
{
    Screen s;
    QVERIFY(s.start());
    for (int i = 0; i < 3; ++i)
        s.f.h.fake.enqueue("GET", RestRoutes::feedPath, ScriptedReply::text(500, "boom"));
    QVERIFY(s.load());
    s.showFeedTab();
    // Both conditions are needed: not loading may also hold before the load has begun, but an
    // error text proves that an answer came.
    QTRY_VERIFY_WITH_TIMEOUT(!s.model()->isLoading() && !s.model()->errorText().isEmpty(), 10000);
    QVERIFY(s.settle());
    QVERIFY(isShown(s.item("feedError")));
    // The answer to the load, announced by a screen reader.
    QVERIFY2(hasAccessible(&s.view, QAccessible::AlertMessage, s.model()->errorText()),
             qPrintable(describe(shownAccessibleNodes(&s.view))));
    // The one-line form belongs to a feed that still holds jobs, which offlineKeepsTheHeldJobs()
    // covers.
    QVERIFY(!isShown(s.item("feedErrorLine")));
    QVERIFY(!test::saveScreen(&s.view, "feed-error").isEmpty());

    // Taken just before the click, so the check does not depend on how many requests the failed
    // load made.
    const int before = s.f.h.fake.count(RestRoutes::feedPath);
    // Emits the button's signal directly, with no pointer event. It tests what the handler does,
    // not whether the button can be hit with the mouse.
    QMetaObject::invokeMethod(s.item("retryButton"), "clicked");
    QTRY_COMPARE_WITH_TIMEOUT(s.f.h.fake.count(RestRoutes::feedPath), before + 1, 10000);
}

// A load that fails after one that succeeded must leave the cards in place.
void FeedScreensTest::offlineKeepsTheHeldJobs()
{
    Screen s;
    QVERIFY(s.start());
    const QDateTime now = s.f.h.clock.now();
    s.f.rest->jobs = {job(1, "Backend Engineer", "Acme", now.addSecs(-60)),
                      job(2, "Data Engineer", "Globex", now.addSecs(-3600))};
    QVERIFY(s.showLoadedFeed());
    QCOMPARE(s.model()->jobList().size(), 2);

    // The popover opens again while the service cannot be reached (the client sends a request
    // whose connection dropped once more).
    s.f.h.fake.enqueue("GET", RestRoutes::feedPath, ScriptedReply::drop());
    s.f.h.fake.enqueue("GET", RestRoutes::feedPath, ScriptedReply::drop());
    // The base for the counts below. The reload is dropped and sent once more, which gives loads +
    // 2; Retry gets its answer at the first try, which gives loads + 3.
    const int loads = s.f.h.fake.count(RestRoutes::feedPath);
    // Hiding and showing the window is how the popover's closing and opening looks to the screen:
    // it starts a new load and changes the tab, hence showFeedTab() further down.
    s.view.hide();
    s.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s.view));
    QTRY_VERIFY_WITH_TIMEOUT(!s.model()->isLoading() && !s.model()->errorText().isEmpty(), 10000);
    QCOMPARE(s.f.h.fake.count(RestRoutes::feedPath), loads + 2);
    s.showFeedTab();
    QVERIFY(s.settle());

    // The jobs stay, under one line with the error and Retry; the full block is not drawn.
    QCOMPARE(s.model()->jobList().size(), 2);
    QVERIFY(isShown(s.item("jobList")));
    // One title per card, so two titles show that both cards are still drawn and not just held in
    // the model.
    QCOMPARE(itemsNamed(s.root(), "titleLine").size(), 2);
    QVERIFY(!isShown(s.item("feedError")));
    QQuickItem* line = s.item("feedErrorLine");
    QVERIFY(isShown(line));
    QQuickItem* text = s.item("feedErrorLineText");
    QCOMPARE(text->property("text").toString(), QStringLiteral("Failed to load jobs"));
    QVERIFY(!text->property("truncated").toBool());
    QVERIFY(isShown(s.item("retryLineButton")));
    // The list starts below the line instead of under it. Once the line is gone, the last check of
    // this test expects the list back at 0.
    QVERIFY(s.item("jobList")->y() >= line->y() + line->height());
    // Asks the line item itself, so that the alert role is known to sit on the line and not on
    // another node with the same text.
    QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(line);
    QVERIFY(alert);
    QCOMPARE(alert->role(), QAccessible::AlertMessage);
    QCOMPARE(alert->text(QAccessible::Name), QStringLiteral("Failed to load jobs"));
    QVERIFY(!test::saveScreen(&s.view, "feed-offline-with-jobs").isEmpty());

    // Retry, with the service back: the line goes.
    QMetaObject::invokeMethod(s.item("retryLineButton"), "clicked");
    QTRY_COMPARE_WITH_TIMEOUT(s.f.h.fake.count(RestRoutes::feedPath), loads + 3, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!s.model()->isLoading() && s.model()->errorText().isEmpty(), 10000);
    QVERIFY(s.settle());
    QVERIFY(!isShown(s.item("feedErrorLine")));
    QVERIFY(isShown(s.item("jobList")));
    QCOMPARE(s.item("jobList")->y(), 0.0);
}

// No jobs are set, so the service answers with an empty page, which must read as a message and not
// as an error.
void FeedScreensTest::empty()
{
    Screen s;
    QVERIFY(s.start());
    QVERIFY(s.showLoadedFeed());
    QVERIFY(isShown(s.item("emptyFeed")));
    QCOMPARE(s.item("emptyFeed")->property("text").toString(),
             QStringLiteral("No job matches yet. Check back soon."));
    // Compared with a list of exactly one role, so the sentence being exposed twice, or under
    // another role, fails.
    QCOMPARE(rolesNamed(&s.view, QStringLiteral("No job matches yet. Check back soon.")),
             QList{QAccessible::StaticText});
    QVERIFY(!test::saveScreen(&s.view, "feed-empty").isEmpty());
}

// Follows the path of a "no": question, feedback, a failed submit, a second failed submit that
// offers Skip, and then the card's end.
void FeedScreensTest::survey()
{
    Screen s;
    QVERIFY(s.start());
    // Set before load(), because the screen asks for the survey by itself when it appears; no tab
    // has to be chosen.
    s.f.rest->surveyStatus =
        QJsonObject{{"should_show", true},
                    {"question", "Has Quorvane helped you land interviews faster than before?"},
                    {"attempt_number", 1},
                    {"days_since_signup", 12}};
    QVERIFY(s.load());
    QTRY_VERIFY_WITH_TIMEOUT(isShown(s.item("surveyCard")), 10000);
    QVERIFY(s.settle());
    QVERIFY(!test::saveScreen(&s.view, "survey-question").isEmpty());

    // The question opens with the keyboard on Yes, so it can be answered without the mouse.
    QTRY_VERIFY(s.item("surveyYes")->hasActiveFocus());
    QMetaObject::invokeMethod(s.item("surveyNo"), "clicked");
    QTRY_VERIFY(isShown(s.item("surveyFeedback")));
    // The keyboard is in the editor, and Tab stays in the card.
    s.view.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&s.view));
    QTRY_VERIFY(s.item("surveyFeedback")->hasActiveFocus());
    for (const QChar c : QStringLiteral("Needs more roles"))
        QTest::keyClick(&s.view, c.toLatin1());
    // "Needs more roles" has 16 characters with its two spaces, so the counter also proves that no
    // key press was lost.
    QCOMPARE(s.item("surveyCounter")->property("text").toString(), QStringLiteral("16/2000"));
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(&s.view, Qt::Key_Tab);
        QQuickItem* focused = s.view.activeFocusItem();
        QVERIFY(focused);
        // Climbs from the focused item to the top; the card has to be somewhere on that path.
        // Focus that slipped to the screen behind would not pass it.
        bool inCard = false;
        for (QQuickItem* p = focused; p; p = p->parentItem())
            inCard = inCard || p == s.item("surveyCard");
        QVERIFY2(inCard, qPrintable(focused->objectName()));
    }
    // One failure for each of the two submits below: the first brings up the error, the second the
    // Skip button.
    for (int i = 0; i < 2; ++i)
        s.f.h.fake.enqueue("POST", RestRoutes::surveySubmitPath, ScriptedReply::text(500, "no"));
    QMetaObject::invokeMethod(s.item("surveySubmit"), "clicked");
    QTRY_VERIFY_WITH_TIMEOUT(isShown(s.item("surveyError")), 10000);
    const QString surveyError = s.item("surveyError")->property("text").toString();
    QVERIFY(!surveyError.isEmpty());
    QVERIFY2(hasAccessible(&s.view, QAccessible::AlertMessage, surveyError),
             qPrintable(describe(shownAccessibleNodes(&s.view))));
    QVERIFY(s.settle());
    QVERIFY(!test::saveScreen(&s.view, "survey-feedback-error").isEmpty());
    QMetaObject::invokeMethod(s.item("surveySubmit"), "clicked");
    QTRY_VERIFY_WITH_TIMEOUT(isShown(s.item("surveySkip")), 10000);
    QVERIFY(s.settle());
    QVERIFY(!test::saveScreen(&s.view, "survey-skip").isEmpty());

    QMetaObject::invokeMethod(s.item("surveySkip"), "clicked");
    // The card is gone from the tree, not just hidden, so the lookup itself has to come back null.
    QTRY_VERIFY(!s.item("surveyCard"));
    QCOMPARE(s.f.eventsNamed("Survey Shown").size(), 1);
}

void FeedScreensTest::banner()
{
    Screen s;
    QVERIFY(s.start());
    // Set before the screen loads: a direct write emits no signal, so a screen already bound would
    // keep the old value.
    s.push.authorizationStatus = QStringLiteral("denied");
    s.push.isAuthorized = false;
    s.f.rest->jobs = {job(1, "Backend Engineer", "Acme", s.f.h.clock.now())};
    QVERIFY(s.showLoadedFeed());
    QVERIFY(isShown(s.item("pushBanner")));
    QVERIFY(s.push.checks >= 1);
    // The whole line fits at the popover's width.
    QCOMPARE(s.view.width(), 400);
    QQuickItem* message = s.item("pushBannerText");
    QCOMPARE(message->property("text").toString(),
             QStringLiteral("Push is off. Job alerts won't reach you here."));
    // The two checks belong together: text that wrapped onto a second line would not be truncated,
    // but would still fail the line count.
    QVERIFY(!message->property("truncated").toBool());
    QCOMPARE(message->property("lineCount").toInt(), 1);
    QVERIFY(!test::saveScreen(&s.view, "push-banner").isEmpty());

    QMetaObject::invokeMethod(s.item("dismissPushButton"), "clicked");
    QTRY_VERIFY(!isShown(s.item("pushBanner")));
}

void FeedScreensTest::menus()
{
    Screen s;
    QVERIFY(s.start());
    const QDateTime now = s.f.h.clock.now();
    s.f.rest->jobs = {job(1, "Backend Engineer", "Acme", now),
                      job(2, "Data Engineer", "Globex", now.addSecs(-60))};
    s.f.rest->resumes = {RestRoutes::makeResume(31, "Backend CV", true, now),
                         RestRoutes::makeResume(32, "Data CV", false, now)};
    s.updater.canCheckForUpdates = false;
    QVERIFY(s.load());
    s.showFeedTab();
    QTRY_VERIFY_WITH_TIMEOUT(!s.model()->isLoading(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(s.model()->resumes().size(), 2, 10000);
    QVERIFY(s.settle());

    // Found through QObject parentage, not item(), which searches visual items alone.
    QObject* settings = s.root()->findChild<QObject*>("settingsMenu");
    QVERIFY(settings);
    QMetaObject::invokeMethod(s.item("settingsButton"), "clicked");
    // The menu has to be open before keys are sent, or they would go to the screen under it.
    QTRY_VERIFY(settings->property("opened").toBool());
    QObject* updates = s.root()->findChild<QObject*>("checkForUpdatesItem");
    QVERIFY(!updates->property("enabled").toBool());
    QVERIFY(s.root()->findChild<QObject*>("openAtLoginItem")->property("showsCheckmark").toBool());
    QVERIFY(s.settle());
    QVERIFY(!test::saveScreen(&s.view, "menu-settings").isEmpty());
    // The keyboard walks the menu: down to "Open at Login", Return toggles it.
    QTest::keyClick(&s.view, Qt::Key_Down);
    QTest::keyClick(&s.view, Qt::Key_Return);
    // The fake starts enabled, so a single toggle leaves it off. The menu also has to close after
    // the choice.
    QTRY_VERIFY(!s.launch.isEnabled);
    QTRY_VERIFY(!settings->property("opened").toBool());

    // A card's context menu.
    QQuickItem* card = nullptr;
    // Other items may carry a jobId as well; the shownNotInterested property tells the card from
    // them. A property that is missing converts to 0, which matches no job here.
    for (QQuickItem* c : itemsNamed(s.root(), QString())) {
        if (c->property("jobId").toInt() == 1 && c->property("shownNotInterested").isValid())
            card = c;
    }
    QVERIFY(card);
    QMetaObject::invokeMethod(card, "contextMenuRequested", Q_ARG(qreal, 200), Q_ARG(qreal, 30));
    QObject* context = s.root()->findChild<QObject*>("cardContextMenu");
    QTRY_VERIFY(context->property("opened").toBool());
    QVERIFY(s.settle());
    QVERIFY(!test::saveScreen(&s.view, "menu-card").isEmpty());
    // Closed before the next part, so that the arrow keys further down reach the resume menu.
    QTest::keyClick(&s.view, Qt::Key_Escape);
    QTRY_VERIFY(!context->property("opened").toBool());

    // The resume menu of a card with two resumes.
    QQuickItem* applyButton = nullptr;
    // Takes the last visible button. Either card will do, since the check at the end reads just
    // the resume id.
    for (QQuickItem* b : itemsNamed(s.root(), "applyButton")) {
        if (isShown(b))
            applyButton = b;
    }
    QVERIFY(applyButton);
    QMetaObject::invokeMethod(applyButton, "clicked");
    // Searched under the button, because the menu belongs to its card and the other card has one
    // by the same name.
    QObject* resumes = applyButton->findChild<QObject*>("resumeMenu");
    QVERIFY(resumes);
    QTRY_VERIFY(resumes->property("opened").toBool());
    QVERIFY(s.settle());
    QVERIFY(!test::saveScreen(&s.view, "menu-resumes").isEmpty());
    // Two steps down reach the second entry, "Data CV" with id 32. Choosing the second and not the
    // first proves that the choice is what gets sent.
    QTest::keyClick(&s.view, Qt::Key_Down);
    QTest::keyClick(&s.view, Qt::Key_Down);
    QTest::keyClick(&s.view, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(s.f.rest->applyRequests.size(), 1, 10000);
    QCOMPARE(s.f.rest->applyRequests[0].resumeId, std::optional<qint64>(32));
}

// The chosen tab does not survive closing the popover: each appearance starts on "tovrak" and
// loads the feed again.
void FeedScreensTest::autoApplyTabAtEveryAppearance()
{
    Screen s;
    QVERIFY(s.start());
    QVERIFY(s.load());
    QCOMPARE(s.root()->property("selectedTab").toString(), QStringLiteral("tovrak"));
    QVERIFY(s.settle());
    QVERIFY(!test::saveScreen(&s.view, "tab-tovrak").isEmpty());
    QMetaObject::invokeMethod(s.item("notificationsTab"), "clicked");
    QCOMPARE(s.root()->property("selectedTab").toString(), QStringLiteral("notifications"));
    // Read before the window is hidden, so the request made on appearing is counted. The check
    // asks for more than this, not for an exact number.
    const int loads = s.f.h.fake.count(RestRoutes::feedPath);
    s.view.hide();
    s.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s.view));
    QTRY_COMPARE(s.root()->property("selectedTab").toString(), QStringLiteral("tovrak"));
    QTRY_VERIFY_WITH_TIMEOUT(s.f.h.fake.count(RestRoutes::feedPath) > loads, 10000);
}

void FeedScreensTest::keyboardAndAccessibleNames()
{
    Screen s;
    QVERIFY(s.start());
    s.f.rest->jobs = {job(1, "Backend Engineer", "Acme", s.f.h.clock.now())};
    QVERIFY(s.showLoadedFeed());
    s.view.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&s.view));

    // Every control that Tab reaches names itself; the card is named by title and company.
    QStringList names;
    QQuickItem* start = s.item("tovrakTab");
    QQuickItem* at = start;
    // Walks the focus chain from the first tab until it comes round to it again. The limit of 40
    // ends the walk if the chain never returns to its start.
    for (int i = 0; i < 40; ++i) {
        at = at->nextItemInFocusChain(true);
        if (!at || at == start)
            break;
        // The chain can include items that are not on screen; those are passed over, as a user
        // could not land on them.
        if (!isShown(at))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(at);
        QVERIFY(accessible);
        const QString name = accessible->text(QAccessible::Name);
        QVERIFY2(!name.isEmpty(), qPrintable(at->metaObject()->className()));
        names << name;
    }
    QVERIFY2(names.contains("Backend Engineer, Acme"), qPrintable(names.join(" / ")));
    for (const char* expected : {"Notifications", "Settings", "Open Quorvane in the browser",
                                 "Feedback to the team", "Not interested", "Share"}) {
        QVERIFY2(names.contains(QString::fromLatin1(expected)), qPrintable(names.join(" / ")));
    }

    // Return on a focused button acts: the feed tab's title, then the downvote.
    s.item("tovrakTab")->forceActiveFocus();
    // The feed tab was selected by showLoadedFeed(), so finding "tovrak" selected shows that the
    // key did the work.
    QTest::keyClick(&s.view, Qt::Key_Return);
    QCOMPARE(s.root()->property("selectedTab").toString(), QStringLiteral("tovrak"));
    QQuickItem* downvote = s.item("downvoteButton");
    downvote->forceActiveFocus();
    // Space is tried here and Return above, so both keys are covered; the service seeing the job
    // proves the press went all the way through.
    QTest::keyClick(&s.view, Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(s.f.rest->notInterestedJobIds.size(), 1, 10000);
}

void FeedScreensTest::feedbackBoxGlowsOnDownvote()
{
    Screen s;
    QVERIFY(s.start());
    s.f.rest->jobs = {job(1, "Backend Engineer", "Acme", s.f.h.clock.now())};
    QVERIFY(s.showLoadedFeed());
    QMetaObject::invokeMethod(s.item("downvoteButton"), "clicked");
    // Checked without waiting: the glow starts with the click, not with the service's answer.
    QVERIFY(s.root()->property("feedbackGlow").toBool());
    QCOMPARE(s.f.eventsNamed("Job Downvoted").size(), 1);
    QTest::qWait(300);
    QVERIFY(!test::saveScreen(&s.view, "feedback-glow").isEmpty());
    // The undo does not light the box up again, and the glow ends on its own.
    QTRY_VERIFY_WITH_TIMEOUT(!s.root()->property("feedbackGlow").toBool(), 5000);
    QMetaObject::invokeMethod(s.item("downvoteButton"), "clicked");
    QVERIFY(!s.root()->property("feedbackGlow").toBool());
    // The second event under this name, at index 1; the downvote itself is at index 0.
    QCOMPARE(s.f.eventsNamed("Job Downvoted")[1].properties.value("action").toString(),
             QStringLiteral("undo"));
}

// New rows above the visible ones push the content down, so the list has to move its offset by
// their height to keep the same card at the top.
void FeedScreensTest::refreshKeepsTheScrollPosition()
{
    Screen s;
    QVERIFY(s.start());
    const QDateTime now = s.f.h.clock.now();
    // Job i is i minutes old, so job 1 is the newest and heads the list while job 20 ends it.
    for (int i = 1; i <= 20; ++i)
        s.f.rest->jobs.append(
            job(i, QStringLiteral("Engineer %1").arg(i), "Acme", now.addSecs(-60 * i)));
    QVERIFY(s.showLoadedFeed());
    QQuickItem* list = s.item("jobList");
    QVERIFY(list);
    auto* contentItem = list->property("contentItem").value<QQuickItem*>();
    QVERIFY(contentItem);
    // The job of the card at the top edge of the list.
    auto topJob = [&] {
        // Probes 20 pixels below the top edge, so that the point falls inside a row and not on the
        // border between two. With no row there, the result is -1.
        const qreal y = list->property("contentY").toReal() + 20;
        QQuickItem* row = contentItem->childAt(100, y);
        for (QQuickItem* child : row ? row->childItems() : QList<QQuickItem*>()) {
            if (child->property("jobId").isValid())
                return child->property("jobId").toLongLong();
        }
        return qint64(-1);
    };
    list->setProperty("contentY", 500);
    QVERIFY(s.settle());
    const qint64 before = topJob();
    // Proves that the list really scrolled. At the top the comparison at the end would say little,
    // and a result of -1 from topJob() is ruled out as well.
    QVERIFY(before > 3);

    // Two newer jobs arrive and a pushed event refreshes the first page.
    s.f.rest->jobs.append(job(21, "Newest", "Acme", now.addSecs(30)));
    // Ordered by time and not by arrival: job 21 is 10 s newer than job 22, so it has to come
    // first although it was added earlier.
    s.f.rest->jobs.append(job(22, "Newer", "Acme", now.addSecs(20)));
    emit s.events.wsNotificationReceived(QJsonObject{});
    // The 20 held jobs and the two new ones: the refresh merges the first page and does not repeat
    // rows.
    QTRY_COMPARE_WITH_TIMEOUT(s.model()->jobList().size(), 22, 10000);
    QVERIFY(s.settle());
    QCOMPARE(s.model()->jobList().first().id, 21);
    QCOMPARE(topJob(), before);
}

void FeedScreensTest::notSentFeedbackAndCopiedShare()
{
    Screen s;
    QVERIFY(s.start());
    s.f.rest->jobs = {job(1, "Backend Engineer", "Acme", s.f.h.clock.now())};
    QVERIFY(s.load());
    s.showFeedTab();
    QTRY_VERIFY_WITH_TIMEOUT(!s.model()->isLoading(), 10000);

    // A report the service refuses comes back into the box, with a line saying so.
    s.f.h.fake.enqueue("POST", RestRoutes::feedbackPath, ScriptedReply::text(503, "busy"));
    // Text is put in through the controller, which the editor shows, so this also covers the path
    // from controller to box.
    FeedScreenController* controller = s.controller();
    QVERIFY(controller);
    controller->setFeedback(QStringLiteral("The alerts come late"));
    QVERIFY(s.item("sendFeedbackButton")->isEnabled());
    QMetaObject::invokeMethod(s.item("sendFeedbackButton"), "clicked");
    // The box empties at the click, before the refusal is in. When the 503 arrives, the text is
    // put back, so nothing typed is lost.
    QCOMPARE(s.item("feedbackEditor")->property("text").toString(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(isShown(s.item("feedbackNotSent")), 10000);
    QVERIFY2(hasAccessible(&s.view, QAccessible::AlertMessage,
                           FeedScreenController::feedbackNotSentText()),
             qPrintable(describe(shownAccessibleNodes(&s.view))));
    QCOMPARE(s.item("feedbackEditor")->property("text").toString(),
             QStringLiteral("The alerts come late"));

    // Share: the link goes to the clipboard and the button says "Copied".
    QMetaObject::invokeMethod(s.item("shareButton"), "clicked");
    QTRY_COMPARE_WITH_TIMEOUT(s.f.copied.size(), 1, 10000);
    // The "Copied" state is kept further up than the button, so the loop climbs to the first
    // ancestor that has shareCopied.
    QQuickItem* card = s.item("shareButton");
    while (card && !card->property("shareCopied").isValid())
        card = card->parentItem();
    QVERIFY(card);
    QTRY_VERIFY(card->property("shareCopied").toBool());
    QVERIFY(s.settle());
    QVERIFY(!test::saveScreen(&s.view, "feedback-not-sent-share-copied").isEmpty());
}

// Each row's neighbour differs from the job by 1, so an id that loses precision lands on the wrong
// card or on none.
void FeedScreensTest::cardTapsReachTheServiceUnderTheCardsId_data()
{
    QTest::addColumn<qint64>("jobId");
    QTest::addColumn<qint64>("neighbourId");
    QTest::addColumn<qint64>("notificationId");
    QTest::addColumn<qint64>("resumeId");
    // An int cuts the first at 2^31; a QML number rounds the second up and cannot tell the last
    // from its neighbour at all.
    QTest::newRow("above 2^32") << qint64(3'000'000'000) << qint64(2'999'999'999)
                                << qint64(4'000'000'001) << qint64(5'000'000'002);
    // 2^53 - 1 is the largest integer up to which a double tells every whole number from the next.
    QTest::newRow("2^53-1") << qint64(9'007'199'254'740'991) << qint64(9'007'199'254'740'990)
                            << qint64(9'007'199'254'740'991) << qint64(9'007'199'254'740'989);
    // 9007199254740993 is 2^53 + 1. As a double it becomes 9007199254740992, which is exactly the
    // neighbour's id, so a tap would act on the wrong job.
    QTest::newRow("past 2^53") << qint64(9'007'199'254'740'993) << qint64(9'007'199'254'740'992)
                               << std::numeric_limits<qint64>::max()
                               << qint64(9'007'199'254'740'993);
}

// Sends each of a card's actions once and compares the id that reaches the service, and the one in
// the analytics event, with the full 64-bit value.
void FeedScreensTest::cardTapsReachTheServiceUnderTheCardsId()
{
    QFETCH(qint64, jobId);
    QFETCH(qint64, neighbourId);
    QFETCH(qint64, notificationId);
    QFETCH(qint64, resumeId);
    Screen s;
    QVERIFY(s.start());
    const QDateTime now = s.f.h.clock.now();
    QJsonObject target = job(jobId, "Backend Engineer", "Acme", now.addSecs(-60));
    target.insert("notification_id", notificationId);
    s.f.rest->jobs = {target, job(neighbourId, "Data Engineer", "Globex", now.addSecs(-120))};
    // A single resume lets the apply button act at once, without a menu between the click and the
    // request.
    s.f.rest->resumes = {RestRoutes::makeResume(resumeId, "Backend CV", true, now)};
    QVERIFY(s.showLoadedFeed());
    QTRY_COMPARE_WITH_TIMEOUT(s.model()->resumes().size(), 1, 10000);
    QVERIFY(s.settle());

    // By title: what the card makes of its id is what is under test.
    auto cardOf = [&s](const QString& title) -> QQuickItem* {
        for (QQuickItem* item : itemsNamed(s.root(), QString())) {
            if (item->property("shownNotInterested").isValid() &&
                item->property("title").toString() == title)
                return item;
        }
        return nullptr;
    };
    QQuickItem* card = cardOf("Backend Engineer");
    QQuickItem* neighbour = cardOf("Data Engineer");
    QVERIFY(card && neighbour);
    // Looks inside the target card, since the neighbour has buttons with the same names.
    auto inCard = [card](const char* name) {
        const QList<QQuickItem*> found = itemsNamed(card, QString::fromLatin1(name));
        return found.isEmpty() ? nullptr : found.constFirst();
    };
    // With no such event the map is empty, and the comparison fails with a readable message
    // instead of a crash.
    auto lastEvent = [&s](const char* name) {
        const QList<FeedViewsFixture::Event> events = s.f.eventsNamed(QString::fromLatin1(name));
        return events.isEmpty() ? QVariantMap() : events.constLast().properties;
    };

    // Open: a click on the card marks the job read.
    QTest::mouseClick(&s.view, Qt::LeftButton, {},
                      card->mapToScene(QPointF(card->width() / 2, 16)).toPoint());
    // Compares the whole list, so a second request or one for the neighbour fails too.
    QTRY_COMPARE_WITH_TIMEOUT(s.f.rest->readJobIds, QList<qint64>{jobId}, 10000);
    QCOMPARE(lastEvent("Job Opened").value("job_id"), QVariant(jobId));

    // Not interested, with the notification it came with.
    QMetaObject::invokeMethod(inCard("downvoteButton"), "clicked");
    QTRY_COMPARE_WITH_TIMEOUT(s.f.rest->notInterestedJobIds, QList<qint64>{jobId}, 10000);
    QCOMPARE(lastEvent("Job Downvoted").value("job_id"), QVariant(jobId));
    QCOMPARE(lastEvent("Job Downvoted").value("notification_id"), QVariant(notificationId));

    // Apply, with the one resume.
    QMetaObject::invokeMethod(inCard("applyButton"), "clicked");
    QTRY_COMPARE_WITH_TIMEOUT(s.f.rest->applyRequests.size(), 1, 10000);
    QCOMPARE(s.f.rest->applyRequests[0].jobId, jobId);
    // The resume id passes through QML like the job id, so it is checked at full width as well.
    QCOMPARE(s.f.rest->applyRequests[0].resumeId, std::optional<qint64>(resumeId));
    QCOMPARE(lastEvent("Apply Tapped").value("job_id"), QVariant(jobId));

    // Share: "Copied" on this card only.
    QMetaObject::invokeMethod(inCard("shareButton"), "clicked");
    QTRY_COMPARE_WITH_TIMEOUT(s.f.rest->sharedJobIds, QList<qint64>{jobId}, 10000);
    QTRY_VERIFY(card->property("shareCopied").toBool());
    // With ids that had collapsed into one number, both cards would say "Copied".
    QVERIFY(!neighbour->property("shareCopied").toBool());

    // The context menu's entries.
    QMetaObject::invokeMethod(card, "contextMenuRequested", Q_ARG(qreal, 200), Q_ARG(qreal, 30));
    QObject* context = s.root()->findChild<QObject*>("cardContextMenu");
    QTRY_VERIFY(context->property("opened").toBool());
    // Matches by text and by having a triggered() signal, because a label may carry the same words
    // as the menu entry.
    auto entry = [&s](const char* text) -> QObject* {
        for (QObject* object : s.root()->findChildren<QObject*>()) {
            if (object->property("text").toString() == QLatin1String(text) &&
                object->metaObject()->indexOfSignal("triggered()") >= 0)
                return object;
        }
        return nullptr;
    };
    QVERIFY(entry("Copy Link"));
    QMetaObject::invokeMethod(entry("Copy Link"), "triggered");
    QCOMPARE(lastEvent("Job Link Copied").value("job_id"), QVariant(jobId));
    QMetaObject::invokeMethod(entry("Open in Browser"), "triggered");
    QCOMPARE(lastEvent("Job Opened").value("source"), QVariant("context_menu"));
    QCOMPARE(lastEvent("Job Opened").value("job_id"), QVariant(jobId));
    // Two entries by now: the click on the card and "Open in Browser" both mark the job read. The
    // extra parentheses keep the comma in the braces from splitting the macro's arguments.
    QTRY_COMPARE_WITH_TIMEOUT(s.f.rest->readJobIds, (QList<qint64>{jobId, jobId}), 10000);
}

// The moc output is included below because the Q_OBJECT classes are defined in this source file
// and not in a header.
QTEST_MAIN(FeedScreensTest)
#include "test_feed_screens.moc"
