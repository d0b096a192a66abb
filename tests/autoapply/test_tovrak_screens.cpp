// The auto-apply tab rendered offscreen over a real model against the stand-in service: loading,
// cached, loaded (every capsule), filtered, error and paused. The PNGs go to <build>/screens.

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

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

const QUrl kView(QStringLiteral("qrc:/quorvane/autoapply/qml/TovrakStatusView.qml"));

struct Shape {
    const char* status;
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

class TestTovrakScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        registerThemeTypes();
        registerImageTypes(m_images, m_loader);
    }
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

private:
    void seed(int extra = 0);
    std::unique_ptr<QQuickView> show(TovrakStatusViewModel* model);
    bool waitLoad(TovrakStatusViewModel& model);

    std::unique_ptr<AutoApplyHarness> h;
    QNetworkAccessManager m_network;
    ImageCache m_images;
    ImageLoader m_loader{m_network};
};

void TestTovrakScreens::init()
{
    h = std::make_unique<AutoApplyHarness>();
    QVERIFY(h->start());
    // Logos for some companies; the others keep their initial.
    h->fake().routePrefix("GET", "/demo/logos/", [](const RecordedRequest& request) {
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

void TestTovrakScreens::seed(int extra)
{
    QList<QJsonObject> list;
    qint64 id = 1;
    const QDateTime now = h->clock().now();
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
    for (int i = 0; i < extra; ++i, ++id)
        list.append(RestRoutes::makeApplication(id, 900 + id, "submitted", "Engineer", "Acme",
                                                now.addDays(-20 - i)));
    h->rest->applications = list;
}

std::unique_ptr<QQuickView> TestTovrakScreens::show(TovrakStatusViewModel* model)
{
    auto view = std::make_unique<QQuickView>();
    view->rootContext()->setContextProperty("tovrakState", &h->tovrak());
    view->setInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(model)}});
    view->setResizeMode(QQuickView::SizeRootObjectToView);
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

bool TestTovrakScreens::waitLoad(TovrakStatusViewModel& model)
{
    QSignalSpy finished(&model, &TovrakStatusViewModel::loadFinished);
    return QTest::qWaitFor([&] { return finished.count() >= 1; }, 15000);
}

void TestTovrakScreens::loading()
{
    h->tovrak().setEnabled(true);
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
    for (const QJsonObject& o : h->rest->applications.mid(0, 6))
        list.append(
            Application::fromAPIApplication(decodeObject<APIApplication>(o), h->clock().now()));
    h->preferences().setData(QString::fromLatin1(TovrakStatusViewModel::cacheKey),
                             encodeApplications(list));
    h->tovrak().setEnabled(true);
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
    auto view = show(nullptr);
    QVERIFY(view);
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
    QTRY_COMPARE(m_images.count(), 3); // the logos of the rows on screen
    QVERIFY(!saveScreen(view.get(), "tovrak-loaded").isEmpty());

    // Scrolled down, the rest of the capsules; the rows near the end ask for ten more.
    auto* list = view->rootObject()->findChild<QQuickItem*>("tovrakList");
    QVERIFY(list);
    QObject* state = view->rootObject()->property("listState").value<QObject*>();
    QVERIFY(state);
    QCOMPARE(state->property("historyShown").toInt(), 10);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_COMPARE(state->property("historyShown").toInt(), 20);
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
    QCOMPARE(state->property("shownCount").toInt(), 1);
    QVERIFY(!saveScreen(view.get(), "tovrak-filtered").isEmpty());

    QMetaObject::invokeMethod(state, "selectFilter", Q_ARG(int, int(PipelineBucket::offer)));
    QMetaObject::invokeMethod(state, "selectFilter", Q_ARG(int, int(PipelineBucket::expired)));
    QVERIFY(!saveScreen(view.get(), "tovrak-filtered-expired").isEmpty());
}

void TestTovrakScreens::error()
{
    h->tovrak().setEnabled(true);
    h->fake().enqueue("GET", RestRoutes::applicationsPath, ScriptedReply::text(500, "down"));
    auto model = h->makeModel();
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
    QTest::mouseClick(
        view.get(), Qt::LeftButton, {},
        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    QTRY_VERIFY(h->tovrak().isToggling());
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
    const QString emptyText = empty->findChild<QQuickItem*>()->property("text").toString();
    QVERIFY(!emptyText.isEmpty());
    QCOMPARE(rolesNamed(view.get(), emptyText), QList{QAccessible::StaticText});
    QVERIFY(!saveScreen(view.get(), "tovrak-empty").isEmpty());
}

QTEST_MAIN(TestTovrakScreens)
#include "test_tovrak_screens.moc"
