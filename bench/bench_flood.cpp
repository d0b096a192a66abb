// A flood of "notification" frames over a loopback socket: the stand-in service (on a thread of
// its own, as a remote sender would be) writes 200 000 small frames as fast as the client reads,
// and the app's socket client hands what it takes to the job notification presenter. A timer
// ticking every 2 ms on the main loop records the longest gap between two ticks: the longest
// time the interface could not react. The sizes of the two debug files are reported too.

#include "fakeservice/FakeService.h"
#include "fakeservice/NotificationSocketRoutes.h"
#include "notifications/NotificationPresenter.h"
#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Preferences.h"
#include "realtime/WebSocketService.h"
#include "session/KeychainHelper.h"
#include "session/MemoryCredentialBackend.h"
#include "support/RecordingNotifications.h"
#include "BenchMain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int floodFrames = 200000;

class FixedTokens final : public IdTokenSource {
public:
    QCoro::Task<QString> validIdToken() override { co_return u"bench-token"_s; }
};

// The stand-in service, living on its own thread from its first to its last call.
class ServiceThread {
public:
    ServiceThread()
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        run([this] {
            m_fake = std::make_unique<FakeService>();
            m_fake->listen();
            m_routes = std::make_unique<NotificationSocketRoutes>(*m_fake);
        });
    }

    ~ServiceThread()
    {
        run([this] {
            m_routes.reset();
            m_fake.reset();
        });
        m_thread.quit();
        m_thread.wait();
    }

    QString origin()
    {
        QString origin;
        run([&] { origin = m_fake->origin().toString(); });
        return origin;
    }

    // Queued on the service's thread; returns at once.
    void flood(const QString& frame, int count)
    {
        QMetaObject::invokeMethod(&m_anchor, [this, frame, count] {
            m_routes->flood(frame, count);
            // The sentinel: once the client greets back, every frame before it was handled.
            m_routes->sendConnected();
        });
    }

private:
    template <typename F> void run(F work)
    {
        QMetaObject::invokeMethod(&m_anchor, work, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_anchor;
    std::unique_ptr<FakeService> m_fake;
    std::unique_ptr<NotificationSocketRoutes> m_routes;
};

void BM_NotificationFlood(benchmark::State& state)
{
    QTemporaryDir dir;
    ServiceThread service;
    SystemClock& clock = SystemClock::instance();
    AppEvents events;
    DebugLog wsLog(u"quorvane_ws.log"_s, dir.path());
    DebugLog debugLog(u"quorvane_debug.log"_s, dir.path());
    Preferences prefs(dir.filePath(u"prefs.ini"_s));
    MemoryCredentialBackend backend;
    KeychainHelper keychain(backend, prefs);
    FixedTokens tokens;
    BuildConfig config;
    config.apiOrigin = service.origin();
    config.platform = u"linux"_s;
    WebSocketService ws(config, clock, tokens, keychain, events, wsLog);

    RecordingNotifications notifications;
    NotificationPresenter presenter(
        config, clock, events, {&notifications, nullptr, &debugLog, nullptr, nullptr, nullptr},
        QString(), dir.filePath(u"runtime"_s));

    {
        QEventLoop greeted;
        QObject::connect(&ws, &WebSocketService::isConnectedChanged, &greeted, &QEventLoop::quit);
        QTimer::singleShot(10000, &greeted, &QEventLoop::quit);
        ws.connect();
        greeted.exec();
    }
    if (!ws.isConnected()) {
        state.SkipWithError("the socket did not connect");
        return;
    }

    const QString frame = NotificationSocketRoutes::notificationFrame(
        {{u"title"_s, u"Senior Engineer"_s}, {u"company_name"_s, u"Acme"_s}, {u"job_id"_s, 7}});
    qint64 longestStallMs = 0;
    int posted = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&events, &AppEvents::wsReconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);

        QElapsedTimer sinceTick;
        qint64 stallMs = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stallMs = std::max(stallMs, sinceTick.restart());
        });
        sinceTick.start();
        ticker.start();
        service.flood(frame, floodFrames);
        loop.exec();
        ticker.stop();
        stallMs = std::max(stallMs, sinceTick.elapsed());
        longestStallMs = std::max(longestStallMs, stallMs);
    }
    posted = int(notifications.posted.size());

    state.counters["max_stall_ms"] = double(longestStallMs);
    state.counters["frames"] = benchmark::Counter(double(floodFrames) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
    state.counters["posted"] = posted;
    state.counters["debug_file_bytes"] = double(QFileInfo(debugLog.filePath()).size());
    state.counters["ws_file_bytes"] = double(QFileInfo(wsLog.filePath()).size());
    ws.disconnect();
}

} // namespace

BENCHMARK(BM_NotificationFlood)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The presenter draws logo discs (QImage, QPainter); no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return quorvane::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
