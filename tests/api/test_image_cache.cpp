// Company logos against the stand-in service: the cache's count limit and order, the loader's
// guards (scheme, body cap, dimension bomb, decode at display size) and the QML view's load
// steps and drawing. The test runs at a device pixel ratio of 2, as on a HiDPI screen, so a
// 40 px frame asks for 80 device pixels.

#include "api/CachedAsyncImage.h"
#include "api/ImageCache.h"
#include "api/ImageLoader.h"
#include "app/ScreenRenderer.h"
#include "fakeservice/FakeService.h"
#include "fakeservice/LogoRoutes.h"
#include "session/AwaitTask.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The view has no url here because makeView() passes one in. The import needs the types to be
// registered, so init() calls registerImageTypes before it compiles this text. The placeholder has
// its own colour and object name.
const QByteArray kViewQml = R"(
import QtQuick
import Quorvane.Images
CachedAsyncImage {
    width: 40; height: 40
    placeholder: Component { Rectangle { objectName: "placeholder"; color: "#d8dde6" } }
}
)";

// The buffer writes straight into bytes, which is why bytes is declared first and outlives it.
QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// 300 x 100: red, green and blue bands of 100 px each.
QImage threeBands()
{
    // A new QImage holds undefined pixels; the three fills cover the full 300 px width, so none of
    // them remain.
    QImage image(300, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 100, 100, Qt::red);
    painter.fillRect(100, 0, 100, 100, Qt::green);
    painter.fillRect(200, 0, 100, 100, Qt::blue);
    return image;
}

// Each channel may be off by up to 23, which leaves room for JPEG loss and for smoothing when
// scaling. Alpha is not compared.
bool near(QRgb a, QColor b)
{
    return qAbs(qRed(a) - b.red()) < 24 && qAbs(qGreen(a) - b.green()) < 24 &&
           qAbs(qBlue(a) - b.blue()) < 24;
}

} // namespace

// Every test function, and every row of a data-driven one, gets a new service, cache, loader and
// window from init(), so request counts and cache contents start from zero. A test may take
// members down early, as cleanup() accepts those already reset.
class ImageCacheTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeService> m_fake;
    // The handle to the installed logo routes. Tests set slowDelayMs or logoSide on it before they
    // ask for a logo, and read endlessConnectionCount afterwards.
    std::shared_ptr<LogoRoutes> m_logos;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<ImageCache> m_cache;
    std::unique_ptr<ImageLoader> m_loader;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQmlComponent> m_component;

    // The full address as text. The same text is the cache key, so tests look up m_cache with
    // exactly what they gave the view.
    QString urlOf(const QString& path) const { return m_fake->url(path).toString(); }

    // A 40 x 40 view of `url` in the shown window, owned by the window's content.
    CachedAsyncImage* makeView(const QString& url)
    {
        // The url is set while the object is being created, before its completion, so the view
        // does not start out with an empty address and then change.
        QObject* object = m_component->createWithInitialProperties({{u"url"_s, url}});
        auto* view = qobject_cast<CachedAsyncImage*>(object);
        // A failed creation gives null, which the cast passes on and delete accepts. An object of
        // another type is deleted here, as nothing owns it yet.
        if (!view) {
            qWarning() << m_component->errorString();
            delete object;
            return nullptr;
        }
        // The two parents do different jobs: the QObject parent deletes the view along with the
        // window, and the parent item places it in the scene. A test may still delete the view
        // earlier, since a QObject leaves its parent's list when it is destroyed.
        view->setParent(m_window->contentItem());
        view->setParentItem(m_window->contentItem());
        return view;
    }

    // Lets the window lay out and draw once, so that every pending load step has run.
    void settle()
    {
        // The spy is set up before update(), so the swap cannot slip by unseen. On a timeout
        // QVERIFY returns from settle() only: the test is marked as failed, but the caller's next
        // lines still run.
        QSignalSpy swapped(m_window.get(), &QQuickWindow::frameSwapped);
        m_window->update();
        QVERIFY(swapped.wait(5000));
        // The frame may have queued further events; this delivers them before the caller looks at
        // any state.
        QCoreApplication::processEvents();
    }

private slots:
    // The order matters: the service must listen before an address can be built, the loader needs
    // the network manager, and the types must be registered before the component is compiled. Qt
    // Test runs this after a test's _data function, so m_fake does not exist yet while rows are
    // being added.
    void init()
    {
        m_fake = std::make_unique<FakeService>();
        QVERIFY(m_fake->listen());
        m_logos = installLogoRoutes(*m_fake);
        m_network = std::make_unique<QNetworkAccessManager>();
        m_cache = std::make_unique<ImageCache>();
        m_loader = std::make_unique<ImageLoader>(*m_network);
        registerImageTypes(*m_cache, *m_loader);
        m_engine = std::make_unique<QQmlEngine>();
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(400, 300);
        m_window->show();
        // A window that is not exposed does not draw, and settle() would then wait for a frame
        // that does not come.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_component = std::make_unique<QQmlComponent>(m_engine.get());
        // The address only names the component, for error messages and for resolving relative
        // paths; the source is the text passed in.
        m_component->setData(kViewQml, QUrl(u"qrc:/test/LogoView.qml"_s));
        QVERIFY2(m_component->isReady(), qPrintable(m_component->errorString()));
    }

    // Takes things down in the reverse order of init(), users before what they use: the window
    // with its views goes before the engine, the loader and the cache, and the loader goes before
    // the network manager it refers to.
    void cleanup()
    {
        m_component.reset();
        m_window.reset();
        m_engine.reset();
        m_loader.reset();
        m_cache.reset();
        m_network.reset();
        m_logos.reset();
        m_fake.reset();
    }

    // --- The cache

    void cacheKeepsTheMostRecentlyUsed()
    {
        // With a limit of 3, the order from oldest to newest is a, b, c, and reading a makes it b,
        // c, a. Adding d then drops b; a cache that went by insertion alone would drop a.
        ImageCache cache(3);
        QImage pixel(1, 1, QImage::Format_RGB32);
        pixel.fill(Qt::red);
        cache.setObject(u"a"_s, pixel);
        cache.setObject(u"b"_s, pixel);
        cache.setObject(u"c"_s, pixel);
        QVERIFY(cache.object(u"a"_s)); // now the most recently used
        cache.setObject(u"d"_s, pixel);
        QCOMPARE(cache.count(), 3);
        QVERIFY(!cache.contains(u"b"_s));
        QVERIFY(cache.contains(u"a"_s) && cache.contains(u"c"_s) && cache.contains(u"d"_s));
        // A 1 x 1 RGB32 image takes 4 bytes, so three of them make 12. A total that still counted
        // the evicted b would be 16.
        QCOMPARE(cache.bytesHeld(), 3 * pixel.sizeInBytes());
    }

    // Keys are compared as plain text: a host in capitals or a trailing space makes another key,
    // even where a URL parser would see the same address.
    void cacheKeysAreTheTextAsReceived()
    {
        ImageCache cache;
        QImage pixel(1, 1, QImage::Format_RGB32);
        cache.setObject(u"https://img.test/a.png"_s, pixel);
        QVERIFY(!cache.object(u"https://IMG.test/a.png"_s));
        QVERIFY(!cache.object(u"https://img.test/a.png "_s));
        QVERIFY(cache.object(u"https://img.test/a.png"_s));
        // A null image is not stored, so an entry in the cache stands for something that can be
        // drawn.
        cache.setObject(u"null"_s, QImage());
        QVERIFY(!cache.contains(u"null"_s));
        QCOMPARE(ImageCache::defaultCountLimit, 200);
    }

    // --- Decoding

    void coverSize_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("square logo, 40 px at 2x")
            << QSize(512, 512) << QSize(80, 80) << QSize(80, 80);
        // The scale is the larger of the two side ratios: 80/300 is about 0.27 and 80/100 is 0.8,
        // so 0.8 gives 240 x 80. The smaller ratio would leave part of the frame's height empty.
        QTest::newRow("wide logo covers the height")
            << QSize(300, 100) << QSize(80, 80) << QSize(240, 80);
        QTest::newRow("tall logo covers the width")
            << QSize(100, 400) << QSize(80, 80) << QSize(80, 320);
        // The height sets the scale, 80/333, and 1000 times that is 240.24, which goes up to 241.
        QTest::newRow("rounded up, never short")
            << QSize(1000, 333) << QSize(80, 80) << QSize(241, 80);
        // Filling the frame would take a factor of about 4.7, but the scale stops at 1 and the
        // logo keeps its 64 px.
        QTest::newRow("never enlarged") << QSize(64, 64) << QSize(300, 300) << QSize(64, 64);
        // A default QSize is invalid (-1 x -1), which stands for no wanted size.
        QTest::newRow("no frame: own size") << QSize(512, 512) << QSize() << QSize(512, 512);
    }

    void coverSize()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, frame);
        QFETCH(QSize, expected);
        QCOMPARE(ImageLoader::coverSize(image, frame), expected);
    }

    void decodeRefusesWhatItCannotHold_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        const QByteArray logo =
            LogoRoutes::encode(LogoRoutes::drawLogo(u"acme"_s, 64), LogoRoutes::Format::png);
        QTest::newRow("logo") << logo << true;
        // What the oversize route sends, short of the cap: only the cap stops that one.
        QTest::newRow("logo padded after its end") << logo + QByteArray(1024 * 1024, '\0') << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("html") << QByteArray("<html><body>Not Found</body></html>") << false;
        // The cut keeps the start of the file, signature included, so recognising the format is
        // not enough: an incomplete picture must come back as null, not half drawn.
        QTest::newRow("truncated png") << logo.left(logo.size() / 3) << false;
        // At 4 bytes a pixel this would need 40 GB, so the size has to be refused from the header,
        // before memory is set aside for pixels.
        QTest::newRow("100000 x 100000 png")
            << LogoRoutes::dimensionBombPng(100000, 100000) << false;
        QTest::newRow("5000 x 5000 png (past the limit)")
            << LogoRoutes::dimensionBombPng(5000, 5000) << false;
        // 4000000000 does not fit in a signed 32-bit int, which is what QSize holds. The row
        // checks that such a side is refused and does not wrap round into an acceptable number.
        QTest::newRow("1 x 4000000000 png")
            << LogoRoutes::dimensionBombPng(1, 4000000000u) << false;
    }

    void decodeRefusesWhatItCannotHold()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        // Only null or not null is judged here; the decoded size is checked in the loader tests
        // below.
        QCOMPARE(!ImageLoader::decode(bytes, QSize(80, 80)).isNull(), decodes);
    }

    // --- The loader against the stand-in service

    void loadIsAPlainGetDecodedAtTheAskedSize_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("png") << int(LogoRoutes::Format::png);
        QTest::newRow("jpeg") << int(LogoRoutes::Format::jpeg);
    }

    void loadIsAPlainGetDecodedAtTheAskedSize()
    {
        QFETCH(int, format);
        const QString path = LogoRoutes::logoPath(u"acme-robotics"_s, LogoRoutes::Format(format));
        const QImage image = awaitTask(m_loader->load(urlOf(path), QSize(80, 80)));
        QCOMPARE(image.size(), QSize(80, 80));
        // A corner of the rounded square is background; the middle of the left margin is the
        // company's colour.
        QVERIFY(near(image.pixel(6, 40), LogoRoutes::colourOf(u"acme-robotics"_s)));

        QCOMPARE(m_fake->count(path), 1);
        const RecordedRequest request = m_fake->lastRequest(path);
        QCOMPARE(request.method, QByteArray("GET"));
        QVERIFY(request.body.isEmpty());
        // Header names are compared in lower case, as HTTP ignores their case. A logo request may
        // carry no credentials, cookies, content type or x- header, so nothing about the session
        // goes to the logo's host.
        for (const auto& header : request.headers) {
            const QByteArray name = header.first.toLower();
            QVERIFY2(name != "authorization" && name != "cookie" && name != "content-type" &&
                         !name.startsWith("x-"),
                     name.constData());
        }
    }

    void loadJudgesTheBytesNotTheStatus()
    {
        const QByteArray logo =
            LogoRoutes::encode(LogoRoutes::drawLogo(u"acme"_s, 64), LogoRoutes::Format::png);
        // A real PNG sent with status 404 is still shown, while the usual error page fails because
        // its body is not an image. The status alone decides neither case.
        m_fake->enqueue("GET", u"/odd/logo.png"_s,
                        ScriptedReply::text(404, logo).withHeader("Content-Type", "image/png"));
        QVERIFY(!awaitTask(m_loader->load(urlOf(u"/odd/logo.png"_s), QSize(80, 80))).isNull());
        QVERIFY(awaitTask(m_loader->load(urlOf(LogoRoutes::notFoundPath), QSize(80, 80))).isNull());
    }

    void loadFollowsAFewRedirects()
    {
        const QUrl logo = m_fake->url(LogoRoutes::logoPath(u"acme"_s));
        // This scripted reply is used up by one request, so the loop below can queue a different
        // one for /r/1.
        m_fake->enqueue("GET", u"/r/1"_s, ScriptedReply::redirect(302, logo));
        QVERIFY(!awaitTask(m_loader->load(urlOf(u"/r/1"_s), QSize(80, 80))).isNull());

        // One more hop than allowed: the chain is given up before the logo is asked for.
        const int hops = ImageLoader::maxRedirects + 1;
        // If maxRedirects were 3, this would queue /r/1 to /r/2, /r/2 to /r/3, /r/3 to /r/4 and
        // /r/4 to the logo: four redirects, one too many.
        for (int hop = 1; hop <= hops; ++hop) {
            const QUrl next = hop == hops ? logo : m_fake->url(u"/r/"_s + QString::number(hop + 1));
            m_fake->enqueue("GET", u"/r/"_s + QString::number(hop),
                            ScriptedReply::redirect(302, next));
        }
        // The first load did reach the logo, so without this the count below would be 1 even when
        // the long chain is given up.
        m_fake->clearRequests();
        QVERIFY(awaitTask(m_loader->load(urlOf(u"/r/1"_s), QSize(80, 80))).isNull());
        QCOMPARE(m_fake->count(LogoRoutes::logoPath(u"acme"_s)), 0);
    }

    void redirectLeavesHttpOnlyToFail()
    {
        // A logo that a redirect could reach if it were followed out of http.
        QTemporaryDir dir;
        const QString file = dir.filePath(u"logo.png"_s);
        // The target has to be a readable image. With a missing or broken file the load would give
        // null even if the redirect had been followed, and the test would prove nothing.
        QVERIFY(LogoRoutes::drawLogo(u"acme"_s, 64).save(file, "PNG"));
        m_fake->enqueue("GET", u"/to-file"_s,
                        ScriptedReply::redirect(302, QUrl::fromLocalFile(file)));
        QVERIFY(awaitTask(m_loader->load(urlOf(u"/to-file"_s), QSize(80, 80))).isNull());
        // The same holds for a data address: it carries a complete PNG, so a null result comes
        // from refusing to leave http.
        m_fake->enqueue("GET", u"/to-data"_s,
                        ScriptedReply::redirect(
                            302, QUrl(u"data:image/png;base64,"_s +
                                      QString::fromLatin1(
                                          LogoRoutes::encode(LogoRoutes::drawLogo(u"acme"_s, 16),
                                                             LogoRoutes::Format::png)
                                              .toBase64()))));
        QVERIFY(awaitTask(m_loader->load(urlOf(u"/to-data"_s), QSize(80, 80))).isNull());
    }

    void loadFailsHarmlessly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("error page") << LogoRoutes::notFoundPath;
        QTest::newRow("oversize body") << LogoRoutes::oversizePath;
        QTest::newRow("endless body") << LogoRoutes::endlessPath;
        QTest::newRow("dimension bomb") << LogoRoutes::bombPath;
    }

    void loadFailsHarmlessly()
    {
        QFETCH(QString, path);
        // The endless body has no end to wait for, so this await returns only if the loader itself
        // stops reading.
        QVERIFY(awaitTask(m_loader->load(urlOf(path), QSize(80, 80))).isNull());
        // Once by us; Qt itself may send a request again when its connection closes first.
        QVERIFY(m_fake->count(path) >= 1);
        if (path == LogoRoutes::endlessPath)
            QVERIFY(m_logos->endlessConnectionCount >= 1); // cut off, not refused
    }

    void onlyHttpAndHttpsAreFetched_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << u"file:///etc/passwd"_s;
        QTest::newRow("ftp") << u"ftp://127.0.0.1/logo.png"_s;
        QTest::newRow("data") << u"data:image/png;base64,iVBORw0KGgo="_s;
        QTest::newRow("qrc") << u"qrc:/quorvane/images/QuorvaneLockup.svg"_s;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s;
        // The last three rows fail for different reasons: a path alone has no scheme, three
        // slashes leave the host empty, and a space in the host makes the address invalid.
        QTest::newRow("relative") << u"/logos/acme.png"_s;
        QTest::newRow("no host") << u"http:///logos/acme.png"_s;
        QTest::newRow("not a url") << u"http://exa mple.test/%zz"_s;
    }

    void onlyHttpAndHttpsAreFetched()
    {
        QFETCH(QString, url);
        QVERIFY(awaitTask(m_loader->load(url, QSize(80, 80))).isNull());
        // Without a path, count() takes in requests for every path, so zero means the service was
        // not contacted at all.
        QCOMPARE(m_fake->count(), 0);
    }

    // A load has to finish once started, even if its loader is gone, so its coroutine may not rely
    // on the loader after it first waits. The network manager is different: destroying it ends its
    // pending replies, and the load must then return null and not hang.
    void loadOutlivesItsLoaderButNotTheNetwork()
    {
        // The delay keeps the download pending while the loader is destroyed just after the load
        // starts.
        m_logos->slowDelayMs = 200;
        const QString url = urlOf(LogoRoutes::slowPath(u"acme"_s));
        auto loader = std::make_unique<ImageLoader>(*m_network);
        QCoro::Task<QImage> running = loader->load(url, QSize(80, 80));
        loader.reset();
        QVERIFY(!awaitTask(std::move(running)).isNull());

        // This one is never answered: only the network access manager's end finishes it.
        m_fake->enqueue("GET", LogoRoutes::slowPath(u"acme"_s), ScriptedReply::noAnswer());
        QCoro::Task<QImage> orphaned = m_loader->load(url, QSize(80, 80));
        // Waits until the service has the request, so the manager is destroyed in the middle of a
        // download and not before it. The count is 2 because the first load used the same path.
        QTRY_COMPARE(m_fake->count(LogoRoutes::slowPath(u"acme"_s)), 2);
        // m_loader still refers to the destroyed manager, so it may not start another load from
        // here on.
        m_network.reset();
        QVERIFY(awaitTask(std::move(orphaned)).isNull());
    }

    // --- The view

    void secondViewOfAShownLogoMakesNoRequest()
    {
        const QString path = LogoRoutes::logoPath(u"acme-robotics"_s);
        CachedAsyncImage* first = makeView(urlOf(path));
        QVERIFY(first);
        QTRY_COMPARE(first->status(), CachedAsyncImage::Shown);
        QCOMPARE(first->image().size(), QSize(80, 80)); // 40 px at 2x
        QVERIFY(!first->placeholderItem()->isVisible());
        // With the first view gone, the second can get its picture only from the cache.
        delete first;

        CachedAsyncImage* second = makeView(urlOf(path));
        // The spy is attached after the view is made and still sees the one change, because the
        // view's load step runs later, within settle(). A pass through Loading would make the
        // count 2.
        QSignalSpy statuses(second, &CachedAsyncImage::statusChanged);
        settle();
        QCOMPARE(second->status(), CachedAsyncImage::Shown);
        QCOMPARE(statuses.count(), 1); // straight to shown, never loading
        QCOMPARE(m_fake->count(path), 1);
        QVERIFY(m_cache->contains(urlOf(path)));
    }

    void errorPageFailsEveryViewOnce()
    {
        const QString url = urlOf(LogoRoutes::notFoundPath);
        CachedAsyncImage* view = makeView(url);
        QTRY_COMPARE(view->status(), CachedAsyncImage::Failed);
        QVERIFY(view->hasFailed());
        QVERIFY(view->image().isNull());
        QVERIFY(view->placeholderItem() && view->placeholderItem()->isVisible());
        QCOMPARE(m_fake->count(LogoRoutes::notFoundPath), 1);

        // Off screen and on again: the same view does not try again.
        view->setVisible(false);
        settle();
        view->setVisible(true);
        settle();
        // One more frame, to give an unwanted retry time to show up in the request count.
        settle();
        QCOMPARE(m_fake->count(LogoRoutes::notFoundPath), 1);
        QCOMPARE(view->status(), CachedAsyncImage::Failed);
        QVERIFY(!m_cache->contains(url));

        // Nor does a new view of it: the failure is remembered for the run.
        QVERIFY(m_cache->hasFailed(url));
        // Each new view reaches Failed from the remembered failure, with its placeholder up, and
        // the request count stays at 1.
        for (int i = 0; i < 5; ++i) {
            CachedAsyncImage* another = makeView(url);
            QTRY_COMPARE(another->status(), CachedAsyncImage::Failed);
            QVERIFY(another->placeholderItem() && another->placeholderItem()->isVisible());
            delete another;
        }
        QCOMPARE(m_fake->count(LogoRoutes::notFoundPath), 1);

        // Another address for the same company is still tried.
        const QString other = urlOf(LogoRoutes::logoPath(u"not-found"_s));
        CachedAsyncImage* elsewhere = makeView(other);
        QTRY_COMPARE(elsewhere->status(), CachedAsyncImage::Shown);
        QCOMPARE(m_fake->count(LogoRoutes::logoPath(u"not-found"_s)), 1);
    }

    void viewsOnScreenTogetherShareOneRequest_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<CachedAsyncImage::Status>("outcome");
        QTest::newRow("logo") << LogoRoutes::slowPath(u"acme"_s) << CachedAsyncImage::Shown;
        QTest::newRow("error page") << LogoRoutes::notFoundPath << CachedAsyncImage::Failed;
    }

    void viewsOnScreenTogetherShareOneRequest()
    {
        QFETCH(QString, path);
        QFETCH(CachedAsyncImage::Status, outcome);
        // Keeps the logo's download open while the second and third views ask for it, so they have
        // to join it. Without the delay the cache could answer them, and the count of 1 would say
        // nothing about sharing.
        m_logos->slowDelayMs = 300;
        QList<CachedAsyncImage*> views;
        for (int i = 0; i < 3; ++i)
            views.append(makeView(urlOf(path)));
        for (CachedAsyncImage* view : std::as_const(views)) {
            QTRY_COMPARE(view->status(), outcome);
            // All views must end in the same state, and the placeholder stays up only where the
            // load failed.
            QCOMPARE(view->placeholderItem()->isVisible(), outcome == CachedAsyncImage::Failed);
        }
        QCOMPARE(m_fake->count(path), 1);

        // A view that moved to another address meanwhile keeps to its own.
        const QString slow = urlOf(LogoRoutes::slowPath(u"old-company"_s));
        CachedAsyncImage* first = makeView(slow);
        CachedAsyncImage* second = makeView(slow);
        // Both views must be waiting on the shared download before one moves away; changing the
        // address sooner would not test leaving it.
        QTRY_COMPARE(second->status(), CachedAsyncImage::Loading);
        second->setUrl(urlOf(LogoRoutes::logoPath(u"new-company"_s)));
        QTRY_COMPARE(first->status(), CachedAsyncImage::Shown);
        QTRY_COMPARE(second->status(), CachedAsyncImage::Shown);
        settle();
        QVERIFY(near(second->image().pixel(6, 40), LogoRoutes::colourOf(u"new-company"_s)));
    }

    void cacheRemembersFailuresWithinItsLimit()
    {
        ImageCache cache(3);
        // Failures are kept in order of use, like images: marking a again turns a, b, c into b, c,
        // a, so d drops b.
        for (const QString& key : {u"a"_s, u"b"_s, u"c"_s})
            cache.setFailed(key);
        cache.setFailed(u"a"_s); // again: now the most recent
        cache.setFailed(u"d"_s);
        QCOMPARE(cache.failedCount(), 3);
        QVERIFY(!cache.hasFailed(u"b"_s));
        QVERIFY(cache.hasFailed(u"a"_s) && cache.hasFailed(u"c"_s) && cache.hasFailed(u"d"_s));
        QVERIFY(!cache.hasFailed(u"https://IMG.test/d"_s));

        // An image stored under a failed address wins over the failure.
        QImage pixel(1, 1, QImage::Format_RGB32);
        // Storing c clears its failure and leaves a and d, hence 2. A view would otherwise go on
        // failing for an address whose image is in the cache.
        cache.setObject(u"c"_s, pixel);
        QVERIFY(!cache.hasFailed(u"c"_s));
        QCOMPARE(cache.failedCount(), 2);
        // Clearing the cache forgets failures as well as images.
        cache.removeAll();
        QCOMPARE(cache.failedCount(), 0);
    }

    void emptyUrlDoesNothing()
    {
        // An empty address is a state of its own, neither loading nor failed. Two frames pass, so
        // a load step that wrongly started would have had time to run.
        CachedAsyncImage* view = makeView(QString());
        settle();
        settle();
        QCOMPARE(view->status(), CachedAsyncImage::Empty);
        QVERIFY(!view->hasFailed() && !view->isLoading());
        QVERIFY(view->placeholderItem() && view->placeholderItem()->isVisible());
        QCOMPARE(m_fake->count(), 0);
    }

    void viewFailsHarmlessly_data()
    {
        QTest::addColumn<QString>("url");
        // Zero means the address is refused before anything is sent. For the others the number is
        // a lower bound, not an exact count.
        QTest::addColumn<int>("requests");
        QTest::newRow("file") << u"file:///etc/passwd"_s << 0;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << 0;
        QTest::newRow("not a url") << u"http://exa mple.test/%zz"_s << 0;
        QTest::newRow("oversize body") << LogoRoutes::oversizePath << 1;
        QTest::newRow("endless body") << LogoRoutes::endlessPath << 1;
        QTest::newRow("dimension bomb") << LogoRoutes::bombPath << 1;
    }

    void viewFailsHarmlessly()
    {
        QFETCH(QString, url);
        QFETCH(int, requests);
        // Rows for the service hold only a path, because they are added before init() starts it
        // and its address is not known by then.
        if (url.startsWith(u'/'))
            url = urlOf(url);
        CachedAsyncImage* view = makeView(url);
        // The wait is longer than the usual 5 seconds because the oversize and endless bodies fail
        // only after a good deal of data has been sent.
        QTRY_COMPARE_WITH_TIMEOUT(view->status(), CachedAsyncImage::Failed, 15000);
        QVERIFY(view->placeholderItem()->isVisible());
        if (requests == 0)
            QCOMPARE(m_fake->count(), 0);
        else
            QVERIFY(m_fake->count() >= requests); // Qt may send once more on a closed connection
        // A failure leaves no image behind, not even a partly read one.
        QCOMPARE(m_cache->count(), 0);
    }

    void slowLogoShowsThePlaceholderWhileLoading()
    {
        // The delay has to be long enough for the checks below to catch the view in Loading.
        m_logos->slowDelayMs = 1000;
        CachedAsyncImage* view = makeView(urlOf(LogoRoutes::slowPath(u"acme"_s)));
        // Each state as it is entered, with whether the placeholder was up at that moment.
        QList<QPair<CachedAsyncImage::Status, bool>> seen;
        // Connected before the event loop runs again, so the change to Loading is recorded too.
        // The placeholder is read inside the signal, which shows that it is already up when
        // Loading is announced and does not follow a frame later.
        connect(view, &CachedAsyncImage::statusChanged, this, [view, &seen] {
            seen.append({view->status(), view->placeholderItem()->isVisible()});
        });
        QTRY_COMPARE(view->status(), CachedAsyncImage::Loading);
        QVERIFY(view->isLoading());
        QVERIFY(view->placeholderItem()->isVisible());
        QTRY_COMPARE(view->status(), CachedAsyncImage::Shown);
        // Exactly two changes, Loading and then Shown; a repeated signal or a detour through
        // another state would add an entry.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(0), qMakePair(CachedAsyncImage::Loading, true));
        QVERIFY(!view->isLoading());
        QVERIFY(!view->placeholderItem()->isVisible());
    }

    void newUrlDropsTheOldDownloadsResult()
    {
        // The old logo must still be on its way when the new one is shown, so that its result
        // arrives last and has the chance to replace the new picture.
        m_logos->slowDelayMs = 1000;
        const QString slow = urlOf(LogoRoutes::slowPath(u"old-company"_s));
        const QString fresh = urlOf(LogoRoutes::logoPath(u"new-company"_s));
        CachedAsyncImage* view = makeView(slow);
        // Makes sure the old download has started. If the address changed earlier, the slow logo
        // might not be requested at all and would not reach the cache below.
        QTRY_COMPARE(view->status(), CachedAsyncImage::Loading);
        view->setUrl(fresh);
        QTRY_COMPARE(view->status(), CachedAsyncImage::Shown);
        QVERIFY(near(view->image().pixel(6, 40), LogoRoutes::colourOf(u"new-company"_s)));
        // The old download still ends in the cache, for the next view of it...
        QTRY_VERIFY(m_cache->contains(slow));
        // Gives the late result a frame in which it would appear on the view if it were still
        // connected to it.
        settle();
        // ...but not on this view.
        QVERIFY(near(view->image().pixel(6, 40), LogoRoutes::colourOf(u"new-company"_s)));
        QCOMPARE(view->status(), CachedAsyncImage::Shown);
    }

    void the201stLogoEvictsOneThatIsFetchedAgain()
    {
        const auto path = [](int n) {
            return LogoRoutes::logoPath(u"company-"_s + QString::number(n));
        };
        // Smaller pictures keep the 201 downloads quick. At 64 px they are below the 80 px asked
        // for and are kept at their own size.
        m_logos->logoSide = 64;
        // 0 to 200 inclusive is 201 logos, one over the default limit, so the last one pushes out
        // number 0.
        for (int n = 0; n <= 200; ++n) {
            CachedAsyncImage* view = makeView(urlOf(path(n)));
            QTRY_COMPARE(view->status(), CachedAsyncImage::Shown);
            // Each view goes before the next one is made, so the logos are used strictly in order
            // and number 1 is the oldest after the loop.
            delete view;
        }
        QCOMPARE(m_cache->count(), 200);
        QVERIFY(!m_cache->contains(urlOf(path(0))));
        // contains() must not count as a use. If it did, this check would make number 1 the most
        // recent, and number 2 would be dropped in its place further down.
        QVERIFY(m_cache->contains(urlOf(path(1))));

        CachedAsyncImage* again = makeView(urlOf(path(0)));
        QTRY_COMPARE(again->status(), CachedAsyncImage::Shown);
        // Once in the loop and once more after its eviction.
        QCOMPARE(m_fake->count(path(0)), 2);
        // Which made room by dropping the least recently used, the second logo.
        QVERIFY(!m_cache->contains(urlOf(path(1))));
        // Number 200 was used just before number 0 came back, so it is still held and its count
        // stays at 1.
        CachedAsyncImage* recent = makeView(urlOf(path(200)));
        settle();
        QCOMPARE(recent->status(), CachedAsyncImage::Shown);
        QCOMPARE(m_fake->count(path(200)), 1);
    }

    void imageCoversItsFrame()
    {
        m_fake->route("GET", u"/bands.png"_s, [](const RecordedRequest&) {
            return ScriptedReply::text(200, pngOf(threeBands()))
                .withHeader("Content-Type", "image/png");
        });
        CachedAsyncImage* view = makeView(urlOf(u"/bands.png"_s));
        view->setPosition(QPointF(20, 20));
        QTRY_COMPARE(view->status(), CachedAsyncImage::Shown);
        // 300 x 100 at 0.8 gives three bands of 80 px each. Cropping 80 px from both sides leaves
        // exactly the green one in the 80 px frame.
        QCOMPARE(view->image().size(), QSize(240, 80)); // covers 80 x 80, aspect kept

        const QImage frame = grabScreen(m_window.get());
        QVERIFY(!frame.isNull());
        // The grabbed picture is in device pixels while the positions below are in window units,
        // so each has to be multiplied by the ratio: (57, 22) is read at (114, 44) at a ratio of
        // 2.
        const qreal ratio = m_window->effectiveDevicePixelRatio();
        // Only the middle band is inside the frame: cropped evenly, not squeezed.
        for (const QPointF corner : {QPointF(22, 22), QPointF(57, 22), QPointF(22, 57),
                                     QPointF(57, 57), QPointF(40, 40)}) {
            const QPoint at = (corner * ratio).toPoint();
            QVERIFY2(near(frame.pixel(at), Qt::green), qPrintable(QColor(frame.pixel(at)).name()));
        }
    }

    void logoRowsScreen()
    {
        // Each row's text picks its word by using logo.status as an index, so the list must stay
        // in the order of the Status values. The clipping Item keeps a picture that is larger than
        // its frame from spilling over the text.
        const QByteArray qml = R"(
import QtQuick
import Quorvane.Images
Rectangle {
    id: root
    width: 400; height: 340
    color: "white"
    property var rows: []
    Column {
        x: 16; y: 16; spacing: 12
        Repeater {
            model: root.rows
            Row {
                spacing: 12
                Item {
                    width: 40; height: 40; clip: true
                    CachedAsyncImage {
                        id: logo
                        anchors.fill: parent
                        url: modelData.url
                        placeholder: Component {
                            Rectangle {
                                color: "#e5e7eb"
                                Rectangle {
                                    anchors.centerIn: parent; width: 16; height: 20
                                    color: "#9ca3af"
                                }
                            }
                        }
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.label + "  ·  " + ["empty", "loading", "shown", "failed"][logo.status]
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: "#111827"
                }
            }
        }
    }
}
)";
        m_window->resize(400, 340);
        QQmlComponent component(m_engine.get());
        component.setData(qml, QUrl(u"qrc:/test/LogoRows.qml"_s));
        // The rows are complete before the component is created, as they are passed in once as an
        // initial property.
        QVariantList rows;
        const auto row = [&rows](const QString& url, const QString& label) {
            rows.append(QVariantMap{{u"url"_s, url}, {u"label"_s, label}});
        };
        row(urlOf(LogoRoutes::logoPath(u"acme-robotics"_s)), u"PNG logo"_s);
        row(urlOf(LogoRoutes::logoPath(u"northwind-labs"_s, LogoRoutes::Format::jpeg)),
            u"JPEG logo"_s);
        row(urlOf(LogoRoutes::logoPath(u"quorvane"_s)), u"PNG logo, one initial"_s);
        row(urlOf(LogoRoutes::notFoundPath), u"HTML error page"_s);
        row(urlOf(LogoRoutes::bombPath), u"Dimension bomb"_s);
        row(QString(), u"No logo"_s);
        // root owns the tree and the window's content is only its parent item. Being local, it is
        // destroyed at the end of this function, before cleanup() takes the window and engine
        // away.
        std::unique_ptr<QObject> root(component.createWithInitialProperties({{u"rows"_s, rows}}));
        auto* item = qobject_cast<QQuickItem*>(root.get());
        QVERIFY2(item, qPrintable(component.errorString()));
        item->setParentItem(m_window->contentItem());
        // Six rows but five requests, as the row without a logo has nothing to ask for.
        QTRY_COMPARE(m_fake->count(), 5);
        // Every view has settled: shown or failed.
        QTRY_VERIFY(m_cache->count() == 3);
        settle();
        // The picture is not compared with anything; the test only needs it to have been saved.
        const QString png = saveScreen(m_window.get(), u"image-cache-logos"_s);
        QVERIFY(!png.isEmpty());
    }
};

// The scale factor must be in the environment before the QGuiApplication is built, because Qt
// reads it while starting up. With a ratio of 1 the views would ask for 40 x 40 and the size
// checks would fail.
int main(int argc, char* argv[])
{
    // A HiDPI screen, so that the decode size is the frame times the device pixel ratio.
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication app(argc, argv);
    ImageCacheTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_image_cache.moc"
