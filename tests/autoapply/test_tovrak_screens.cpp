// The auto-apply tab rendered offscreen over a real model against the stand-in service: loading,
// cached, loaded (every capsule), filtered (also from a scrolled list), error, paused, stage
// counts above the total, ages that follow the clock and rows whose ids a QML number cannot
// hold. The PNGs go to <build>/screens.

#include "api/CachedAsyncImage.h"
#include "api/ImageCache.h"
#include "api/ImageLoader.h"
#include "app/AccessibilityTree.h"
#include "app/ScreenRenderer.h"
#include "app/Theme.h"
#include "autoapply/AutoApplyHarness.h"
#include "session/OutstandingReplies.h"
#include "fakeservice/DemoData.h"
#include "fakeservice/LogoRoutes.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Loaded from the resources, so the tests render the application's own view.
const QUrl kView(QStringLiteral("qrc:/quorvane/autoapply/qml/TovrakStatusView.qml"));

// Gives scene coordinates, which in a QQuickView are those of the window, as QTest::mouseClick
// expects them.
QPoint centreOf(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The list's delegates that are made, top first.
QList<QQuickItem*> rowsOf(QQuickItem* list)
{
    QList<QQuickItem*> rows;
    // A list view parents its delegates to its content item, not to itself.
    auto* content = list->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* child : content->childItems()) {
        // Other items can share the content item; a row is recognised by the date label inside it.
        if (child->findChild<QQuickItem*>(QStringLiteral("tovrakRowDate")))
            rows.append(child);
    }
    // Child items come in the order in which they were added, which need not be the order on
    // screen.
    std::sort(rows.begin(), rows.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return rows;
}

// The raw values that seed() turns into one application of the service. The two flags are sent
// when true and left out otherwise.
struct Shape {
    const char* status;
    // Null leaves the stage out of the JSON altogether, instead of sending an empty one.
    const char* stage;
    bool closed;
    bool ineligible;
    const char* title;
    const char* company;
};

// One application per capsule, newest first.
const Shape kShapes[] = {
    {"submitted", "offer", false, false, "Staff Engineer", "Northwind"},
    {"confirmed", "interviewing", false, false, "Platform Engineer", "Globex"},
    {"submitted", "rejected", false, false, "Backend Developer", "Initech"},
    {"confirmed", "screen", false, false, "Site Reliability Engineer", "Umbrella"},
    {"submitted", nullptr, false, false, "Senior Software Engineer, Distributed Systems", "Hooli"},
    {"failed", nullptr, false, false, "Data Engineer", "Vandelay"},
    {"bot_blocked", nullptr, false, false, "ML Engineer", "Stark Labs"},
    {"expired", nullptr, false, false, "Frontend Engineer", "Wayne Tech"},
    {"skipped", nullptr, false, true, "iOS Engineer", "aperture"},
    {"queuing", nullptr, false, false, "Security Engineer", "Cyberdyne"},
    {"filling_form", nullptr, false, false, "Product Engineer", "Soylent"},
    {"timeout", "screen", true, false, "QA Engineer", "Tyrell"},
};

} // namespace

// Renders the real view over a model fed by the harness's service and checks the items it finds by
// object name. A test sets up the service first, then makes the model, shows it and waits for the
// load. No test calls startPolling: the view does so once it has a model. The view is declared
// after the model in each test and so is destroyed before it.
class TestTovrakScreens : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test. The locale is fixed because the view's texts depend on it,
    // and the types must be registered before any QML that uses them is loaded.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        registerThemeTypes();
        registerImageTypes(m_images, m_loader);
    }
    // Runs once, after the last test, while the loader and its network manager still exist.
    void cleanupTestCase() { quorvane::test::endOutstandingReplies(m_network); }
    void init();
    void cleanup();

    void loading();
    void cached();
    void loadedWithEveryCapsule();
    void modelHandedOverLaterStillListsRows();
    void filtered();
    void error();
    void paused();
    void empty();
    void filterWhileScrolledShowsItsChip();
    void countsAboveTheTotalKeepEverySegmentInTheBar();
    void agesFollowTheClock();
    void rowsCarryIdsBeyondQmlNumbers();

private:
    void seed(int extra = 0);
    std::unique_ptr<QQuickView> show(TovrakStatusViewModel* model);
    bool waitLoad(TovrakStatusViewModel& model);

    // Replaced for each test, unlike the members below, which are registered with QML once and
    // therefore live as long as the test object.
    std::unique_ptr<AutoApplyHarness> h;
    QNetworkAccessManager m_network;
    ImageCache m_images;
    // Takes the network manager by reference, so it has to stay declared after it: it is then
    // built later and destroyed earlier.
    ImageLoader m_loader{m_network};
};

void TestTovrakScreens::init()
{
    h = std::make_unique<AutoApplyHarness>();
    QVERIFY(h->start());
    // Logos for some companies; the others keep their initial.
    h->fake().routePrefix("GET", "/demo/logos/", [](const RecordedRequest& request) {
        // The picture is drawn from the requested path, so the tests need no image files.
        return ScriptedReply{ScriptedReply::Kind::Respond,
                             200,
                             {{"Content-Type", "image/png"}},
                             LogoRoutes::encode(LogoRoutes::drawLogo(request.decodedPath(), 64),
                                                LogoRoutes::Format::png)};
    });
}

void TestTovrakScreens::cleanup()
{
    h.reset();
}

// Gives the service the twelve shapes as ids 1 to 12, then `extra` plain submitted applications.
// seed(40) makes 52, two more than a first page of 50. It has to run before the load that should
// see the list.
void TestTovrakScreens::seed(int extra)
{
    QList<QJsonObject> list;
    qint64 id = 1;
    // Ages count from the fake clock, so they come out the same in each run and a test can change
    // them by moving the clock.
    const QDateTime now = h->clock().now();
    // Seconds before now, one for each shape in order, from seconds up to about a month, so that
    // the rows show ages in different units.
    const qint64 ages[] = {20,     300,    4000,    7200, 90000, 200000,
                           400000, 700000, 1500000, 30,   3000,  2600000};
    for (const Shape& shape : kShapes) {
        QJsonObject a = RestRoutes::makeApplication(
            id, 900 + id, QLatin1String(shape.status), QLatin1String(shape.title),
            QLatin1String(shape.company), now.addSecs(-ages[(id - 1) % 12]));
        if (shape.stage)
            a.insert("pipeline_stage", QLatin1String(shape.stage));
        if (shape.closed)
            a.insert("is_closed", true);
        if (shape.ineligible)
            a.insert("is_ineligible", true);
        // Ids 1, 4, 7 and 10 of the shapes get a salary, so rows with and without one are both
        // drawn. Id 4, for example, gets 180,000 to 220,000.
        if (id % 3 == 1) {
            a.insert("salary_min", 140000.0 + 10000.0 * double(id));
            a.insert("salary_max", 180000.0 + 10000.0 * double(id));
        }
        a.insert("job_url", QStringLiteral("https://jobs.example.com/%1").arg(id));
        if (id % 2 == 0)
            a.insert("company_logo_url",
                     h->fake().url(QStringLiteral("/demo/logos/%1.png").arg(id)).toString());
        list.append(a);
        ++id;
    }
    // The ids run on from 13, and each is a day older than the one before: 20 days for the first,
    // 59 for the last of forty.
    for (int i = 0; i < extra; ++i, ++id)
        list.append(RestRoutes::makeApplication(id, 900 + id, "submitted", "Engineer", "Acme",
                                                now.addDays(-20 - i)));
    h->rest->applications = list;
}

// Returns null when the QML does not load, after printing its errors, so callers check the result
// first. A null model is allowed and stands for a view that gets its model later.
std::unique_ptr<QQuickView> TestTovrakScreens::show(TovrakStatusViewModel* model)
{
    auto view = std::make_unique<QQuickView>();
    // This and the initial properties come before setSource, which creates the root item and
    // evaluates its bindings.
    view->rootContext()->setContextProperty("tovrakState", &h->tovrak());
    view->setInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(model)}});
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    // A fixed size, since it decides which rows fit and so which delegates are made and which
    // logos are fetched.
    view->resize(400, 500);
    view->setSource(kView);
    if (view->status() != QQuickView::Ready) {
        for (const QQmlError& e : view->errors())
            qWarning() << e.toString();
        return nullptr;
    }
    view->show();
    return view;
}

// Counts load ends from the moment of the call, so it belongs directly after the step that starts
// the load. It gives up after 15 s of real time.
bool TestTovrakScreens::waitLoad(TovrakStatusViewModel& model)
{
    QSignalSpy finished(&model, &TovrakStatusViewModel::loadFinished);
    return QTest::qWaitFor([&] { return finished.count() >= 1; }, 15000);
}

void TestTovrakScreens::loading()
{
    // Set by hand, because the profile that would bring the flag is not answered in this test.
    h->tovrak().setEnabled(true);
    // The unanswered request holds the load open, so the loading state cannot pass before the
    // picture is taken.
    h->fake().enqueue("GET", RestRoutes::userPath, ScriptedReply::noAnswer());
    auto model = h->makeModel();
    auto view = show(model.get());
    QVERIFY(view);
    QVERIFY(model->isLoading());
    QVERIFY(!saveScreen(view.get(), "tovrak-loading").isEmpty());
}

void TestTovrakScreens::cached()
{
    seed();
    QList<Application> list;
    // Six of the twelve seeded applications, so that the count below tells cached rows from loaded
    // ones.
    for (const QJsonObject& o : h->rest->applications.mid(0, 6))
        list.append(
            Application::fromAPIApplication(decodeObject<APIApplication>(o), h->clock().now()));
    h->preferences().setData(QString::fromLatin1(TovrakStatusViewModel::cacheKey),
                             encodeApplications(list));
    h->tovrak().setEnabled(true);
    // Keeps the refresh from finishing and replacing the six rows with the service's twelve.
    h->fake().enqueue("GET", RestRoutes::userPath, ScriptedReply::noAnswer());
    auto model = h->makeModel();
    auto view = show(model.get());
    QVERIFY(view);
    QVERIFY(!model->isLoading());
    QCOMPARE(model->applications().size(), 6);
    QVERIFY(!saveScreen(view.get(), "tovrak-cached").isEmpty());
}

void TestTovrakScreens::modelHandedOverLaterStillListsRows()
{
    // The signed-in screen loads the tab first and hands it its model afterwards.
    seed(5);
    auto model = h->makeModel();
    // The view has to cope with having no model at all until the property is set.
    auto view = show(nullptr);
    QVERIFY(view);
    // Setting the property must be enough to start the load and to fill the list; nothing else is
    // called.
    view->rootObject()->setProperty("viewModel", QVariant::fromValue<QObject*>(model.get()));
    QVERIFY(waitLoad(*model));
    auto* list = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("tovrakList"));
    QVERIFY(list);
    QTRY_VERIFY(list->property("count").toInt() > 0);
}

void TestTovrakScreens::loadedWithEveryCapsule()
{
    seed(40);
    h->rest->autonomousEnabled = true;
    auto model = h->makeModel();
    auto view = show(model.get());
    QVERIFY(view);
    QVERIFY(waitLoad(*model));
    QVERIFY(model->showsPipeline());
    // Logos arrive after the rows do, so the picture waits until the images are in the cache.
    QTRY_COMPARE(m_images.count(), 3); // the logos of the rows on screen
    QVERIFY(!saveScreen(view.get(), "tovrak-loaded").isEmpty());

    // Scrolled down, the rest of the capsules; the rows near the end ask for ten more.
    auto* list = view->rootObject()->findChild<QQuickItem*>("tovrakList");
    QVERIFY(list);
    QObject* state = view->rootObject()->property("listState").value<QObject*>();
    QVERIFY(state);
    QCOMPARE(state->property("historyShown").toInt(), 10);
    // Reaching the end is what asks for more history: the list grows from 10 to 20 rows.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_COMPARE(state->property("historyShown").toInt(), 20);
    // A fixed offset, so that the second picture shows the same rows in each run.
    list->setProperty("contentY", 330);
    QVERIFY(!saveScreen(view.get(), "tovrak-loaded-scrolled").isEmpty());
}

void TestTovrakScreens::filtered()
{
    seed(40);
    h->rest->autonomousEnabled = true;
    auto model = h->makeModel();
    auto view = show(model.get());
    QVERIFY(view);
    QVERIFY(waitLoad(*model));
    QObject* state = view->rootObject()->property("listState").value<QObject*>();
    QVERIFY(state);
    QMetaObject::invokeMethod(state, "selectFilter", Q_ARG(int, int(PipelineBucket::screen)));
    // Two shapes have the stage "screen", but the closed one does not count under it, which leaves
    // one.
    QCOMPARE(state->property("shownCount").toInt(), 1);
    QVERIFY(!saveScreen(view.get(), "tovrak-filtered").isEmpty());

    QMetaObject::invokeMethod(state, "selectFilter", Q_ARG(int, int(PipelineBucket::offer)));
    // Chosen while another filter is set, so the new one has to replace it.
    QMetaObject::invokeMethod(state, "selectFilter", Q_ARG(int, int(PipelineBucket::expired)));
    QVERIFY(!saveScreen(view.get(), "tovrak-filtered-expired").isEmpty());
}

void TestTovrakScreens::error()
{
    h->tovrak().setEnabled(true);
    h->fake().enqueue("GET", RestRoutes::applicationsPath, ScriptedReply::text(500, "down"));
    auto model = h->makeModel();
    // Announced before the view is shown, because showing it starts the load that fails.
    QTest::ignoreMessage(QtCriticalMsg, "[Tovrak] refresh failed: requestFailed");
    auto view = show(model.get());
    QVERIFY(view);
    QVERIFY(waitLoad(*model));
    QCOMPARE(model->error(), QStringLiteral("Couldn't load Tovrak status"));
    // The answer to the load, announced by a screen reader.
    QTRY_VERIFY2(hasAccessible(view.get(), QAccessible::AlertMessage, model->error()),
                 qPrintable(describe(shownAccessibleNodes(view.get()))));
    QVERIFY(!saveScreen(view.get(), "tovrak-error").isEmpty());
}

void TestTovrakScreens::paused()
{
    seed();
    h->rest->autonomousEnabled = false;
    auto model = h->makeModel();
    auto view = show(model.get());
    QVERIFY(view);
    QVERIFY(waitLoad(*model));
    QVERIFY(!h->tovrak().enabled());
    QVERIFY(!saveScreen(view.get(), "tovrak-paused").isEmpty());

    // Pressed: the new state at once with the spinner while the request waits.
    h->fake().enqueue("POST", RestRoutes::autonomousPath, ScriptedReply::noAnswer());
    auto* button = view->rootObject()->findChild<QQuickItem*>("tovrakSwitch");
    QVERIFY(button);
    // A real click at the switch's centre, so the test also covers that the button can be hit
    // where it is drawn.
    QTest::mouseClick(
        view.get(), Qt::LeftButton, {},
        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    QTRY_VERIFY(h->tovrak().isToggling());
    // The state is on before any answer has come; the test file for the demo covers how a failure
    // takes it back.
    QVERIFY(h->tovrak().enabled());
    QVERIFY(!saveScreen(view.get(), "tovrak-toggling").isEmpty());
}

void TestTovrakScreens::empty()
{
    h->tovrak().setEnabled(true);
    auto model = h->makeModel();
    auto view = show(model.get());
    QVERIFY(view);
    QVERIFY(waitLoad(*model));
    QVERIFY(model->fullyLoaded());
    QVERIFY(!model->showsPipeline()); // the divider follows the status row
    auto* empty = view->rootObject()->findChild<QQuickItem*>("tovrakEmptyText");
    QVERIFY(empty);
    QVERIFY(empty->isVisible());
    // The named item is a container; the text itself belongs to an item inside it.
    const QString emptyText = empty->findChild<QQuickItem*>()->property("text").toString();
    QVERIFY(!emptyText.isEmpty());
    // Exactly one accessible node carries the text, so a screen reader does not meet it twice.
    QCOMPARE(rolesNamed(view.get(), emptyText), QList{QAccessible::StaticText});
    QVERIFY(!saveScreen(view.get(), "tovrak-empty").isEmpty());
}

void TestTovrakScreens::filterWhileScrolledShowsItsChip()
{
    seed(40);
    auto model = h->makeModel();
    auto view = show(model.get());
    QVERIFY(view);
    QVERIFY(waitLoad(*model));
    auto* list = view->rootObject()->findChild<QQuickItem*>("tovrakList");
    QObject* state = view->rootObject()->property("listState").value<QObject*>();
    QVERIFY(list && state);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_COMPARE(state->property("historyShown").toInt(), 20);
    // The list has grown by ten rows since the first jump, so its end has moved and the test goes
    // there again.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_VERIFY(list->property("contentY").toDouble() > 300);

    // A stage with more rows than fit: the list could stay where it was.
    QMetaObject::invokeMethod(state, "selectFilter", Q_ARG(int, int(PipelineBucket::applied)));
    // The stage holds 41 applications, the fifth shape and the forty extra ones. Ten shown means
    // that choosing a filter starts the history over instead of keeping the 20 reached before.
    QVERIFY(state->property("shownCount").toInt() == 10);
    auto* chip = view->rootObject()->findChild<QQuickItem*>("tovrakFilterChip");
    QVERIFY(chip);
    QTRY_VERIFY(chip->isVisible());
    // Measured in the list's own coordinates, where the visible part runs from 0 to its height. A
    // chip left above a list that stayed scrolled would have a negative top.
    const QRectF inList = chip->mapRectToItem(list, chip->boundingRect());
    QVERIFY2(
        inList.top() >= 0 && inList.bottom() <= list->height(),
        qPrintable(
            QStringLiteral("chip at %1 in a list %2 tall").arg(inList.top()).arg(list->height())));
    QVERIFY(!saveScreen(view.get(), "tovrak-filtered-from-scrolled").isEmpty());

    // Its close button answers there.
    auto* close = chip->childItems().last();
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(close));
    QTRY_VERIFY(!state->property("hasFilter").toBool());
}

void TestTovrakScreens::countsAboveTheTotalKeepEverySegmentInTheBar()
{
    seed();
    // The statistics count 37 applications by stage but a total of 10.
    QJsonObject stats = h->rest->statistics();
    // Shares taken directly of this total would not fit: 30 of 10 alone is three times the bar's
    // width.
    stats.insert("total", 10);
    stats.insert("buckets", QJsonObject{{"applied", 30},
                                        {"screen", 0},
                                        {"interviewing", 3},
                                        {"offer", 2},
                                        {"rejected", 0},
                                        {"failed", 2},
                                        {"ineligible", 0},
                                        {"expired", 0}});
    h->fake().enqueue("GET", RestRoutes::statsPath, ScriptedReply::json(200, stats));
    auto model = h->makeModel();
    auto view = show(model.get());
    QVERIFY(view);
    QVERIFY(waitLoad(*model));
    auto* bar = view->rootObject()->findChild<QQuickItem*>("tovrakShareBar");
    QVERIFY(bar);
    QObject* state = view->rootObject()->property("listState").value<QObject*>();
    QVERIFY(state);
    // The bar has no width until the layout has run, and the segments depend on it.
    QTRY_VERIFY(bar->width() > 0);
    QList<QQuickItem*> segments;
    // The segments sit in the bar's first child. Items without width, such as those of stages with
    // a count of 0, are skipped.
    for (QQuickItem* child : bar->childItems().first()->childItems()) {
        if (child->width() > 0)
            segments.append(child);
    }
    // Applied, interviewing, offer and failed have counts above 0.
    QCOMPARE(segments.size(), 4);
    QVERIFY(!saveScreen(view.get(), "tovrak-counts-above-total").isEmpty());
    const int buckets[] = {int(PipelineBucket::applied), int(PipelineBucket::interview),
                           int(PipelineBucket::offer), int(PipelineBucket::failed)};
    for (int i = 0; i < segments.size(); ++i) {
        QQuickItem* segment = segments.at(i);
        // A segment past the right end would be cut off or drawn outside, and its click would miss
        // the bar.
        QVERIFY2(segment->x() + segment->width() <= bar->width(),
                 qPrintable(QStringLiteral("segment %1 ends at %2 of %3")
                                .arg(i)
                                .arg(segment->x() + segment->width())
                                .arg(bar->width())));
        // Even the stages with 2 of the 37 need a segment wide enough to take a click, and it must
        // select its own stage.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(segment));
        QTRY_COMPARE(state->property("filter").toInt(), buckets[i]);
    }
}

void TestTovrakScreens::agesFollowTheClock()
{
    seed(); // the newest application is 20 s old
    auto model = h->makeModel();
    auto view = show(model.get());
    QVERIFY(view);
    QVERIFY(waitLoad(*model));
    auto* list = view->rootObject()->findChild<QQuickItem*>("tovrakList");
    QVERIFY(list);
    // Looks the rows up anew at each call, because delegates can be replaced between two tries.
    // With no rows yet it gives an empty text, so the retrying comparison goes on instead of
    // failing on a null item.
    const auto firstAge = [&] {
        const QList<QQuickItem*> rows = rowsOf(list);
        return rows.isEmpty() ? QString()
                              : rows.first()
                                    ->findChild<QQuickItem*>(QStringLiteral("tovrakRowDate"))
                                    ->property("text")
                                    .toString();
    };
    QTRY_COMPARE(firstAge(), QStringLiteral("now"));

    // Two hours later, at a tick of the polling that brings nothing new.
    h->clock().setNow(h->clock().now().addSecs(2 * 3600));
    // setNow changes the time that ages are measured from; advance lets the polling timer tick.
    // The service's list stays the same, so the new text can come from the clock alone.
    h->clock().advance(std::chrono::seconds(30));
    QVERIFY(waitLoad(*model));
    QTRY_COMPARE(firstAge(), QStringLiteral("2h"));
    QVERIFY(!saveScreen(view.get(), "tovrak-two-hours-later").isEmpty());

    // The tab away for a day and back.
    view->rootObject()->setVisible(false);
    h->clock().setNow(h->clock().now().addDays(1));
    // The application is now 26 hours old, which shows as one whole day. The text has to catch up
    // once the view is visible again.
    view->rootObject()->setVisible(true);
    QTRY_COMPARE(firstAge(), QStringLiteral("1d"));
}

// The first id does not fit in 32 bits and would be cut to 5. The second is the last one before
// whole numbers stop being exact in a double, and the two after it would become equal. The ids
// must therefore travel from the model to a tap without passing through a number in QML.
void TestTovrakScreens::rowsCarryIdsBeyondQmlNumbers()
{
    // 2^53 and 2^53 + 1 are one and the same QML number.
    const QList<qint64> ids = {(qint64(1) << 32) + 5, (qint64(1) << 53) - 1, qint64(1) << 53,
                               (qint64(1) << 53) + 1};
    QList<QJsonObject> list;
    for (qint64 id : ids) {
        // The ages are equal, so the rows keep the order of the service's list, which the
        // comparisons below rely on.
        QJsonObject a = RestRoutes::makeApplication(id, id, "submitted", "Engineer", "Acme",
                                                    h->clock().now().addSecs(-600));
        a.insert("job_url", QStringLiteral("https://jobs.example.com/%1").arg(id));
        list.append(a);
    }
    h->rest->applications = list;
    auto model = h->makeModel();
    auto view = show(model.get());
    QVERIFY(view);
    QVERIFY(waitLoad(*model));
    QCOMPARE(model->applications().size(), ids.size());
    auto* listView = view->rootObject()->findChild<QQuickItem*>("tovrakList");
    QVERIFY(listView);
    // The four rows fit the view, so a delegate exists for each and can be clicked without
    // scrolling.
    QTRY_COMPARE(rowsOf(listView).size(), ids.size());

    // What a view reads of a row's id is the id.
    QQmlComponent reader(qmlEngine(view->rootObject()));
    // A small delegate that copies the role into a `var` property, which reads it just as a row's
    // own QML would and keeps whatever type the model hands out.
    reader.setData("import QtQuick\n"
                   "Repeater { delegate: Item { property var idValue: model.applicationId } }",
                   QUrl(QStringLiteral("qrc:/test/IdReader.qml")));
    QObject* state = view->rootObject()->property("listState").value<QObject*>();
    std::unique_ptr<QObject> repeater(
        reader.createWithInitialProperties({{"model", QVariant::fromValue(state)}}));
    QVERIFY2(repeater, qPrintable(reader.errorString()));
    // A repeater creates its items inside its parent item, so without one itemAt would have
    // nothing to return.
    repeater->setProperty("parent", QVariant::fromValue(view->rootObject()));
    for (int i = 0; i < ids.size(); ++i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(repeater.get(), "itemAt", Q_RETURN_ARG(QQuickItem*, item),
                                  Q_ARG(int, i));
        QVERIFY(item);
        // Compared as text: an id turned into a double would give 9007199254740992 for the last
        // row instead of 9007199254740993.
        QCOMPARE(item->property("idValue").toString(), QString::number(ids.at(i)));
    }

    // A tap on each row opens that row's own job.
    const QList<QQuickItem*> rows = rowsOf(listView);
    // The rows come top first, so the clicks follow the order of `ids`, and so must the addresses
    // opened.
    for (int i = 0; i < rows.size(); ++i)
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(rows.at(i)));
    QList<QUrl> expected;
    for (qint64 id : ids)
        expected.append(QUrl(QStringLiteral("https://jobs.example.com/%1").arg(id)));
    // The whole list is compared, so a row that opens its neighbour's job, opens none or opens one
    // twice fails the test.
    QTRY_COMPARE(h->opener.opened, expected);
}

// Windows, QML items and clicks need a GUI application, unlike the other two tests.
QTEST_MAIN(TestTovrakScreens)
#include "test_tovrak_screens.moc"
