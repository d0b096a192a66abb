/*
 * Exercises the platform layer through Qt Test: accepted origins, a hand-driven clock, debug log
 * files, stored settings, URL opening and the choice of Qt platform plugin. Time, environment and
 * arguments are passed in by the tests where the result depends on them, and files are written
 * under temporary directories, so runs do not disturb each other. The helpers below look at what
 * the system sees, such as mode bits, open descriptors and raw lines, instead of asking the class
 * under test. Slots ending in _data supply rows, and the slot of the same name without the suffix
 * runs once for each row. Two pieces of state belong to the whole process, the umask and the Qt
 * message handler, so a test that changes either must put it back.
 */
#include "platform/BuildConfig.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Logging.h"
#include "platform/Preferences.h"
#include "platform/QtPlatformChoice.h"
#include "platform/UrlOpener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <QCoroTask>

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

// The permission bits of `path`; -1 when it does not exist.
int modeOf(const QString& path)
{
    // Zero-initialised, then filled by stat, which follows symbolic links, so the mode reported is
    // that of the target.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // The mask drops the file type and the set-id and sticky bits: a regular file with st_mode
    // 0100600 comes out as 0600, which the tests compare with directly.
    return int(status.st_mode & 0777);
}

// Runs with the most permissive umask, so that a file created with the default mode and closed
// up afterwards would show as readable by others.
class OpenUmask {
public:
    // umask() cannot be read without being set, so the one call that clears it also yields the
    // value to restore.
    OpenUmask() : m_previous(::umask(0)) {}
    // Restoring in the destructor matters because a failing QCOMPARE or QVERIFY returns from the
    // test at once; later tests would otherwise create files under the open mask.
    ~OpenUmask() { ::umask(m_previous); }

private:
    // Declared as mode_t to match what umask() returns and takes back.
    mode_t m_previous;
};

// How many of this process's descriptors are open on `path` (through /proc/self/fd).
int descriptorsOn(const QString& path)
{
    // Links under /proc/self/fd hold absolute, resolved paths, so the argument is resolved as
    // well. For a file that does not exist the result is empty, and the count is then 0.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // System is included so that entries QDir does not class as plain files, such as links to
    // sockets or pipes, are listed too; they simply fail the comparison.
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        // Once an open file is unlinked, Linux adds a "(deleted)" suffix to this link, so a
        // descriptor on a removed file is not counted for a new file of the same name.
        const QString link = QFile::symLinkTarget(fds.filePath(fd));
        if (!target.isEmpty() && link == target)
            ++count;
    }
    return count;
}

// Returns the lines without their newlines, and an empty list when the file cannot be opened. A
// cut-off last line is kept, so a caller can notice it.
QList<QByteArray> linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text ending in a newline splits with an empty last item: "a\nb\n" gives "a", "b" and "", and
    // the check below drops the last one. An empty file ends as an empty list by the same route.
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A Qt message handler is a plain function pointer with no room for a context argument, so the
// recorded lines have to live in a global. Clear it before each use.
QStringList g_qtLines;
void recordQtLine(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_qtLines << text;
}

// The coroutine keeps its own copy of `tag`, since a reference could dangle once it suspends.
// `clock` and `out` are plain pointers and must outlive the sleep.
QCoro::Task<> sleepThenRecord(Clock* clock, std::chrono::milliseconds d, QStringList* out,
                              QString tag)
{
    co_await clock->sleep(d);
    out->append(tag);
}

} // namespace

// Qt Test finds the private slots through the meta-object, so a new test needs no registration,
// but Q_OBJECT and the .moc include at the end have to stay.
class PlatformTest : public QObject {
    Q_OBJECT
private slots:
    void originRules_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("accepted");
        // The rows draw the rule: https passes for a remote host, with or without a port, while
        // plain http passes for loopback hosts and fails for remote ones.
        QTest::newRow("https") << "https://api.example.com" << true;
        QTest::newRow("https with port") << "https://api.example.com:8443" << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8765" << true;
        QTest::newRow("http localhost") << "http://localhost:8765" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:8765" << true;
        QTest::newRow("http remote") << "http://api.example.com" << false;
        // This host begins with the loopback address but is an ordinary remote name, so a check on
        // the text's prefix would wrongly accept it.
        QTest::newRow("http lookalike") << "http://127.0.0.1.example.com" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
        // User info is refused even over https, where the same host without it is accepted.
        QTest::newRow("user info") << "https://user:pw@api.example.com" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("garbage") << "not a url" << false;
    }
    void originRules()
    {
        QFETCH(QString, origin);
        QFETCH(bool, accepted);
        QCOMPARE(BuildConfig::isAcceptableOrigin(origin), accepted);
    }

    void manualClockFiresInDueOrder()
    {
        ManualClock clock;
        const QDateTime start = clock.now();
        QStringList fired;
        auto a = clock.createTimer();
        auto b = clock.createTimer();
        auto r = clock.createTimer();
        // Each callback reads the clock while it runs, so the number recorded is the time seen at
        // the moment of firing, not the time at which advance() ends.
        connect(a.get(), &Timer::timeout, this,
                [&] { fired << QStringLiteral("a@%1").arg(start.msecsTo(clock.now())); });
        connect(b.get(), &Timer::timeout, this,
                [&] { fired << QStringLiteral("b@%1").arg(start.msecsTo(clock.now())); });
        connect(r.get(), &Timer::timeout, this,
                [&] { fired << QStringLiteral("r@%1").arg(start.msecsTo(clock.now())); });
        // The timers are started in an order that differs from their due order, so firing them in
        // order of creation or start would fail. The second argument makes a timer repeat.
        a->start(300ms, false);
        b->start(100ms, false);
        r->start(250ms, true);
        clock.advance(600ms);
        // The repeating timer fires at 250 and 500; its next turn at 750 lies past the 600 ms
        // advanced. The single shots fire at 100 and 300, which places r between b and a.
        QCOMPARE(fired, (QStringList{"b@100", "r@250", "a@300", "r@500"}));
        QCOMPARE(start.msecsTo(clock.now()), 600);
        // A single shot is inactive once fired, while the repeating timer stays active until
        // stopped. That is why the count reaches 0 only after r->stop().
        QVERIFY(!a->isActive());
        QVERIFY(r->isActive());
        r->stop();
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void manualClockSurvivesTimersChangedWhileFiring()
    {
        ManualClock clock;
        int second = 0;
        auto first = clock.createTimer();
        // Declared outside the callback so that the timer created there survives the callback's
        // return and can still fire.
        std::unique_ptr<Timer> later;
        connect(first.get(), &Timer::timeout, this, [&] {
            // Destroying the firing timer and scheduling another from its callback is legal.
            first.reset();
            later = clock.createTimer();
            connect(later.get(), &Timer::timeout, this, [&] { ++second; });
            later->start(50ms, false);
        });
        first->start(10ms, false);
        // The first timer fires at 10 ms and starts the second for 50 ms later, at 60. That is
        // still within the same advance of 100, so advance() has to pick up timers added while it
        // runs.
        clock.advance(100ms);
        QVERIFY(!first);
        QCOMPARE(second, 1);
    }

    void sleepResumesInsideAdvance()
    {
        ManualClock clock;
        QStringList out;
        // The longer sleep is started first, so the order of the results comes from the due times.
        // Both tasks are left unawaited; advancing the clock is what resumes them.
        auto t1 = sleepThenRecord(&clock, 6000ms, &out, "slow");
        auto t2 = sleepThenRecord(&clock, 300ms, &out, "fast");
        // The boundary is tested from both sides: at 299 ms nothing has resumed, and one more
        // millisecond reaches 300 exactly, which is enough. No event loop runs in between, so the
        // resumption happens within advance().
        clock.advance(299ms);
        QVERIFY(out.isEmpty());
        clock.advance(1ms);
        QCOMPARE(out, QStringList{"fast"});
        clock.advance(10s);
        QCOMPARE(out, (QStringList{"fast", "slow"}));
    }

    void singleShotDoesNothingWhenContextIsGone()
    {
        ManualClock clock;
        int calls = 0;
        auto context = std::make_unique<QObject>();
        // The context object is destroyed before the 100 ms are up, so the pending callback must
        // be dropped instead of run. The second half repeats the call with a living context to
        // show that the callback would otherwise run.
        clock.singleShot(100ms, context.get(), [&] { ++calls; });
        context.reset();
        clock.advance(1s);
        QCOMPARE(calls, 0);

        QObject alive;
        clock.singleShot(100ms, &alive, [&] { ++calls; });
        clock.advance(1s);
        QCOMPARE(calls, 1);
    }

    void debugLogLinesAndMode()
    {
        QTemporaryDir dir;
        // The "nested" folder does not exist yet, so this also covers the log creating its own
        // directory.
        DebugLog log(QStringLiteral("quorvane_debug.log"), dir.path() + "/nested");
        // A fixed time makes the file's bytes predictable. Its 89 milliseconds are there to show
        // that the stamp stops at whole seconds.
        log.setNow([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC); });
        log.write(QStringLiteral("first"));
        log.write(QStringLiteral("second\nline"));
        QFile f(log.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The line break inside the second message is written as a backslash and an n, so one
        // write() remains one line in the file.
        QCOMPARE(f.readAll(), QByteArray("[2026-03-04T05:06:07Z] first\n"
                                         "[2026-03-04T05:06:07Z] second\\nline\n"));
        // Masking keeps just the group and other bits, so the comparison demands that none of them
        // is set and leaves the owner's bits out of it.
        QCOMPARE(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }

    void debugLogAppendsFromThreadsWholeLines()
    {
        QTemporaryDir dir;
        DebugLog log(QStringLiteral("ws.log"), dir.path());
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            // `t` is captured by value because the loop goes on changing it while the thread runs.
            // The log is shared by reference, which is the point of the test.
            threads << QThread::create([&log, t] {
                for (int i = 0; i < 100; ++i)
                    log.write(QStringLiteral("thread %1 line %2").arg(t).arg(i));
            });
            threads.last()->start();
        }
        for (QThread* th : threads) {
            // The wait has to come before the delete, as destroying a running QThread aborts the
            // program. It also ensures that all writes are over before the file is read.
            th->wait();
            delete th;
        }
        QFile f(log.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 401); // 400 lines and the empty rest after the last newline
        // The clock is not fixed here, so the stamp is matched by its shape. The anchors make two
        // interleaved writes fail, as neither resulting line would fit. The order of lines between
        // threads is left open.
        static const QRegularExpression shape(R"(^\[[0-9T:.\-]+Z\] thread \d line \d+$)");
        for (int i = 0; i < 400; ++i)
            QVERIFY2(shape.match(QString::fromUtf8(lines[i])).hasMatch(), lines[i].constData());
    }

    void debugLogIgnoresUnwritablePlaces()
    {
        // Directories cannot be created under /proc, even by root, so the failure does not depend
        // on who runs the test.
        DebugLog log(QStringLiteral("x.log"), QStringLiteral("/proc/nonexistent/dir"));
        log.write(QStringLiteral("dropped")); // must neither crash nor throw
        QVERIFY(!QFile::exists(log.filePath()));
    }

    // A flood of lines leaves a bounded file and one older copy, the newest lines kept whole.
    void debugLogRotatesOnceAtItsCap()
    {
        OpenUmask open;
        QTemporaryDir dir;
        const qint64 cap = 1000;
        DebugLog log(QStringLiteral("quorvane_debug.log"), dir.path(), cap);
        log.setNow([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC); });
        const int lines = 400; // about 16 KB: many times the cap
        for (int i = 0; i < lines; ++i)
            log.write(QStringLiteral("line %1").arg(i, 5, 10, QLatin1Char('0')));

        QVERIFY(QFileInfo(log.filePath()).size() <= cap);
        // Each line takes 34 bytes with its newline, so at most 29 whole lines (986 bytes) fit
        // under the cap. Both files must respect it, which means moving the file aside before a
        // line would overflow it.
        QVERIFY(QFileInfo(log.rotatedFilePath()).size() <= cap);
        // The lower bound shows that the file was moved aside when well filled, not after a line
        // or two.
        QVERIFY(QFileInfo(log.rotatedFilePath()).size() > cap / 2);
        // The flood fills the file many times over, yet just one older copy may remain: each
        // rotation replaces the copy before it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{"quorvane_debug.log", "quorvane_debug.log.1"}));
        QCOMPARE(modeOf(log.filePath()), 0600);
        QCOMPARE(modeOf(log.rotatedFilePath()), 0600);

        // The older copy, then the current file: the last lines written, in order, none cut.
        const QList<QByteArray> kept = linesOf(log.rotatedFilePath()) + linesOf(log.filePath());
        QVERIFY(kept.size() > 20);
        for (int i = 0; i < kept.size(); ++i) {
            // Works back from the last line written. If the older copy held 29 lines and the
            // current file 23, the 52 kept would have to run from 348 to 399; a gap, a repeat or a
            // cut line breaks the match.
            const int number = lines - int(kept.size()) + i;
            QCOMPARE(kept.at(i), "[2026-03-04T05:06:07Z] line " +
                                     QByteArray::number(number).rightJustified(5, '0'));
        }
    }

    // A file left full by an earlier run is moved aside by the first line of this one.
    void debugLogRotatesAFullFileFoundAtStart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("quorvane_ws.log"));
        {
            // The inner scope closes the file, and so flushes it, before the log opens the same
            // path.
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            // The 991 bytes are still under the cap of 1000, but the 9 left cannot take the next
            // message, whose text alone is 17 bytes. The check therefore has to count the line
            // about to be written.
            earlier.write(QByteArray(990, 'x') + '\n');
        }
        DebugLog log(QStringLiteral("quorvane_ws.log"), dir.path(), 1000);
        log.write(QStringLiteral("first of this run"));
        // The old content must arrive in the older copy byte for byte, with nothing of this run
        // added to it.
        QCOMPARE(QFileInfo(log.rotatedFilePath()).size(), 991);
        QCOMPARE(linesOf(path).size(), 1);
        QVERIFY(linesOf(path).first().endsWith("] first of this run"));
    }

    // The file is opened once and held, not opened and closed for every line; after a rotation
    // only the new file is held.
    void debugLogHoldsOneDescriptor()
    {
        QTemporaryDir dir;
        DebugLog log(QStringLiteral("quorvane_debug.log"), dir.path(), 1000);
        for (int i = 0; i < 5; ++i)
            log.write(QStringLiteral("line %1").arg(i));
        // A count of 1 rules out both closing after each line, which would give 0, and opening
        // again without closing, which would give more.
        QCOMPARE(descriptorsOn(log.filePath()), 1);
        // These lines push the file past its cap, so the counts below are taken after a rotation;
        // the check that the rotated file exists guards that assumption.
        for (int i = 0; i < 50; ++i)
            log.write(QStringLiteral("more line %1").arg(i));
        QVERIFY(QFile::exists(log.rotatedFilePath()));
        QCOMPARE(descriptorsOn(log.filePath()), 1);
        QCOMPARE(descriptorsOn(log.rotatedFilePath()), 0);
    }

    // A file removed or moved aside while it is held (the user clearing the log, another
    // instance rotating it) is let go: the next line starts the file again under its name.
    void debugLogFollowsItsName()
    {
        QTemporaryDir dir;
        DebugLog log(QStringLiteral("quorvane_debug.log"), dir.path());
        log.write(QStringLiteral("before"));
        // On Linux a removed file lives on while a descriptor is open on it. Without a check of
        // the name, the next line would go into a file nobody can find.
        QVERIFY(QFile::remove(log.filePath()));
        log.write(QStringLiteral("after removal"));
        // A rename leaves an open descriptor attached to the moved file, so here the danger is
        // different: later lines would land in moved.log.
        QVERIFY(QFile::rename(log.filePath(), dir.filePath("moved.log")));
        log.write(QStringLiteral("after a move"));

        QFile file(log.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        file.close();
        QVERIFY(text.endsWith("] after a move\n"));
        // The earlier line went away with the moved file, so finding it here would mean the old
        // content had been carried over.
        QVERIFY(!text.contains("after removal"));
        QCOMPARE(descriptorsOn(log.filePath()), 1);
        QCOMPARE(descriptorsOn(dir.filePath("moved.log")), 0);
    }

    void preferencesRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.ini");
        {
            // The first object goes out of scope before the second is made, so the values read
            // back have come through the file and not from memory shared between the two.
            Preferences p(path);
            // An absent key reads as false unless the caller passes a default, as the next line
            // does.
            QVERIFY(!p.boolValue("hasLaunchedBefore"));
            QVERIFY(p.boolValue("absent", true));
            p.setBool("hasLaunchedBefore", true);
            p.setString("quorvane.install.id", "abc");
            // The quotes, brackets and braces check that bytes with a meaning in an INI file or in
            // JSON come back unchanged.
            p.setData("quorvane.tovrak.applications.cache.v1", QByteArray("[{\"id\":1}]"));
            p.sync();
        }
        Preferences again(path);
        QVERIFY(again.boolValue("hasLaunchedBefore"));
        QCOMPARE(again.stringValue("quorvane.install.id"), QStringLiteral("abc"));
        QCOMPARE(again.dataValue("quorvane.tovrak.applications.cache.v1"),
                 QByteArray("[{\"id\":1}]"));
        again.remove("quorvane.install.id");
        QVERIFY(!again.contains("quorvane.install.id"));
    }

    void stdoutCaptureCollectsLines()
    {
        // The capture has to exist before the line is logged, and it yields lines without their
        // newline.
        StdoutCapture capture;
        logStdout(QStringLiteral("[Auth] hello"));
        QCOMPARE(capture.lines(), QStringList{"[Auth] hello"});
        QVERIFY(capture.contains("hello"));
    }

    void urlOpenerOnlyOpensWebAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.com/job/1" << true;
        QTest::newRow("http") << "http://example.com" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        // Even a custom scheme of the callback kind is refused: of these rows only http and https
        // open.
        QTest::newRow("custom scheme") << "trelvinoscap://callback?code=x" << false;
        QTest::newRow("empty") << "" << false;
    }
    void urlOpenerOnlyOpensWebAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        RecordingUrlOpener opener;
        QCOMPARE(opener.open(QUrl(url)), opened);
        // A refused address must not reach the recording either, so the return value and the side
        // effect are checked together.
        QCOMPARE(opener.opened.size(), opened ? 1 : 0);
    }

    // --- Text from outside in the logs

    void logEscaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        // Printable text outside ASCII passes unchanged, including the emoji, which takes two
        // UTF-16 units in a QString.
        QTest::newRow("plain") << "Senior Engineer at Acme — Zürich 🚀"
                               << "Senior Engineer at Acme — Zürich 🚀";
        // Left as it is, the line break would let outside text start what looks like a log entry
        // of its own.
        QTest::newRow("forged line") << "Job\n[Auth] Signed in as admin"
                                     << "Job\\n[Auth] Signed in as admin";
        QTest::newRow("carriage return") << "ok\r[WS] fake"
                                         << "ok\\r[WS] fake";
        QTest::newRow("terminal escape") << "\x1b[2J\x1b[Hcleared"
                                         << "\\x1b[2J\\x1b[Hcleared";
        // The literal is split because a hex escape takes every hex digit that follows, so "\x07b"
        // would be read as a single character. The NUL is appended as a QChar because it would end
        // a C string.
        QTest::newRow("bell and nul") << QString("a\x07"
                                                 "b") +
                                             QChar(0) + "c"
                                      << "a\\x07b\\x00c";
        QTest::newRow("delete and C1") << QString("x") + QChar(0x7f) + QChar(0x9b) + "y"
                                       << "x\\x7f\\x9by";
        QTest::newRow("unicode line separators")
            << QString("a") + QChar(0x2028) + "b" + QChar(0x2029) << "a\\u2028b\\u2029";
        QTest::newRow("tab stays") << "a\tb"
                                   << "a\tb";
    }

    void logEscaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(escapedForLog(text), logged);

        // The same at every sink: standard output, the debug files, Qt's log output.
        {
            // The capture is confined to this block, so it is gone before the other two sinks are
            // tried.
            StdoutCapture capture;
            logStdout(QStringLiteral("[Auth] ") + text);
            QCOMPARE(capture.lines(), QStringList{QStringLiteral("[Auth] ") + logged});
        }
        QTemporaryDir dir;
        DebugLog log(QStringLiteral("quorvane_ws.log"), dir.path());
        log.setNow([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC); });
        log.write(text);
        QFile f(log.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), "[2026-03-04T05:06:07Z] " + logged.toUtf8() + "\n");

        g_qtLines.clear();
        // The order matters: the recorder goes in first, and installLogEscaping() then wraps the
        // handler it finds, so the recorder receives text that is already escaped. The handler
        // returned here is put back afterwards.
        const QtMessageHandler previous = qInstallMessageHandler(recordQtLine);
        installLogEscaping();
        // Without noquote() QDebug would quote the string and escape it by itself, hiding what the
        // handler does. The space after the colon in the expected text is the one QDebug puts
        // between items.
        qCWarning(lcWs).noquote() << "[WS] Notification received:" << text;
        qInstallMessageHandler(previous);
        QCOMPARE(g_qtLines, QStringList{QStringLiteral("[WS] Notification received: ") + logged});
    }

    // --- File modes

    void debugFileIsPrivateFromTheStart()
    {
        OpenUmask open;
        QTemporaryDir dir;
        // Neither level of this path exists yet; the private mode is checked on the last folder,
        // the one that holds the log.
        const QString folder = dir.filePath(QStringLiteral("state/quorvane"));
        DebugLog log(QStringLiteral("quorvane_debug.log"), folder);
        log.write(QStringLiteral("first"));
        QCOMPARE(modeOf(log.filePath()), 0600);
        QCOMPARE(modeOf(folder), 0700);
    }

    void debugFileModeIsCorrected()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("quorvane"));
        QVERIFY(QDir().mkpath(folder));
        // The modes are set explicitly, because those given at creation depend on the umask of
        // whoever runs the test.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        const QString path = folder + QStringLiteral("/quorvane_ws.log");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[2026-01-01T00:00:00Z] earlier\n");
        }
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);

        DebugLog log(QStringLiteral("quorvane_ws.log"), folder);
        log.write(QStringLiteral("later"));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(folder), 0700);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The old text must still lead the file: the mode is corrected in place and the new line
        // appended, not the file started afresh.
        QVERIFY(f.readAll().startsWith("[2026-01-01T00:00:00Z] earlier\n"));
    }

    void settingsFileIsPrivate()
    {
        OpenUmask open;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config/Quorvane/Quorvane.conf"));
        {
            Preferences p(path);
            // Reading alone leaves no file behind.
            QVERIFY(!p.contains(QStringLiteral("quorvane.install.id")));
            // -1 is modeOf()'s answer for a missing file, so this line checks that nothing was
            // created.
            QCOMPARE(modeOf(path), -1);
            p.setString(QStringLiteral("quorvane.install.id"), QStringLiteral("ABC"));
            p.sync();
            QCOMPARE(modeOf(path), 0600);
            // Each later save replaces the file; the new one keeps the mode.
            p.setString(QStringLiteral("quorvane.analytics.id"), QStringLiteral("DEF"));
            p.sync();
            QCOMPARE(modeOf(path), 0600);
        }
        // Checked again once p is gone, so that anything done while it is destroyed is covered as
        // well.
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(Preferences(path).stringValue(QStringLiteral("quorvane.analytics.id")),
                 QStringLiteral("DEF"));
    }

    void settingsFileModeIsCorrected()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.ini"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\nhasLaunchedBefore=true\n");
        }
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        Preferences p(path);
        // Checked before any value is read or stored: constructing the object is enough to close
        // up an existing file.
        QCOMPARE(modeOf(path), 0600);
        QVERIFY(p.boolValue(QStringLiteral("hasLaunchedBefore")));
    }

    void platformChoiceFollowsTheSession_data()
    {
        // Each row's environment holds only the variables it names ("-" for none).
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("qtPlatform");
        QTest::addColumn<QByteArray>("chosen");
        // Qt tries the platforms in such a list from left to right, so xcb comes first and wayland
        // is the fallback if it cannot start.
        const QByteArray xwayland = "xcb;wayland";
        // The preference needs two things: a sign of Wayland, from either the socket or the
        // session type, and an X display to use. An empty result means that the choice is left to
        // Qt.
        QTest::newRow("GNOME on Wayland") << "wayland-0" << "wayland" << ":0" << "-" << xwayland;
        QTest::newRow("Wayland socket only") << "wayland-0" << "-" << ":1" << "-" << xwayland;
        QTest::newRow("session type only") << "-" << "wayland" << ":0" << "-" << xwayland;
        // Qt takes an empty QT_QPA_PLATFORM for none.
        QTest::newRow("empty platform") << "wayland-0" << "wayland" << ":0" << "" << xwayland;
        QTest::newRow("user chose Wayland")
            << "wayland-0" << "wayland" << ":0" << "wayland" << QByteArray();
        QTest::newRow("user chose xcb") << "wayland-0" << "wayland" << ":0" << "xcb" << QByteArray();
        QTest::newRow("user chose offscreen")
            << "wayland-0" << "-" << ":0" << "offscreen" << QByteArray();
        // With no DISPLAY there is no X server for xcb to reach, so nothing is preferred; the next
        // row treats an empty DISPLAY the same way.
        QTest::newRow("no X server") << "wayland-0" << "wayland" << "-" << "-" << QByteArray();
        QTest::newRow("empty DISPLAY") << "wayland-0" << "wayland" << "" << "-" << QByteArray();
        QTest::newRow("X11 session") << "-" << "x11" << ":0" << "-" << QByteArray();
        QTest::newRow("empty Wayland socket") << "" << "x11" << ":0" << "-" << QByteArray();
        QTest::newRow("no session at all") << "-" << "-" << "-" << "-" << QByteArray();
        QTest::newRow("tty") << "-" << "tty" << "-" << "-" << QByteArray();
    }

    void platformChoiceFollowsTheSession()
    {
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, sessionType);
        QFETCH(QString, display);
        QFETCH(QString, qtPlatform);
        QFETCH(QByteArray, chosen);
        // A default-constructed QProcessEnvironment is empty and does not inherit from the
        // process, so the desktop running the test has no influence.
        QProcessEnvironment environment;
        // Keeps unset and empty apart: "-" leaves the variable out, while "" inserts it with an
        // empty value, as the rows for empty variables need.
        const auto set = [&environment](const char* name, const QString& value) {
            if (value != QLatin1String("-"))
                environment.insert(QString::fromLatin1(name), value);
        };
        set("WAYLAND_DISPLAY", waylandDisplay);
        set("XDG_SESSION_TYPE", sessionType);
        set("DISPLAY", display);
        set("QT_QPA_PLATFORM", qtPlatform);
        environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
        QCOMPARE(preferredQtPlatform(environment), chosen);
        // A platform named on the command line is the user's choice too.
        QCOMPARE(preferredQtPlatform(environment, true), QByteArray());
    }

    void startArgumentsAddThePlatform_data()
    {
        QTest::addColumn<QList<QByteArray>>("given");
        QTest::addColumn<QList<QByteArray>>("passed");
        using Args = QList<QByteArray>;
        QTest::newRow("no arguments")
            << Args{"quorvane"} << Args{"quorvane", "-platform", "xcb;wayland"};
        QTest::newRow("a callback address")
            << Args{"quorvane", "trelvinoscap://callback?code=1"}
            << Args{"quorvane", "trelvinoscap://callback?code=1", "-platform", "xcb;wayland"};
        QTest::newRow("user's -platform")
            << Args{"quorvane", "-platform", "wayland"} << Args{"quorvane", "-platform", "wayland"};
        QTest::newRow("user's --platform")
            << Args{"quorvane", "--platform", "wayland"}
            << Args{"quorvane", "--platform", "wayland"};
        // With no program name there is nothing to append to, so the list has to stay empty.
        QTest::newRow("no program name") << Args{} << Args{};
    }

    void startArgumentsAddThePlatform()
    {
        QFETCH(QList<QByteArray>, given);
        QFETCH(QList<QByteArray>, passed);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
        std::vector<char*> argv;
        // The reference is non-const because data() must give a writable char*. The pointers lead
        // into the byte arrays of `given`, which must therefore stay alive and unmodified while
        // argv is used.
        for (QByteArray& argument : given)
            argv.push_back(argument.data());
        // By C convention argv ends with a null pointer that argc does not count, which is why
        // given.size() is passed and not the vector's size.
        argv.push_back(nullptr);
        StartArguments start(int(given.size()), argv.data(), environment);
        QList<QByteArray> seen;
        for (int i = 0; i < start.argc(); ++i)
            seen << QByteArray(start.argv()[i]);
        QCOMPARE(seen, passed);
        // The rebuilt list must keep the same terminator, since code may walk argv up to the null
        // instead of counting.
        QVERIFY(start.argv()[start.argc()] == nullptr);
        // Ties the report to the effect: addedPlatform() is empty exactly when the arguments came
        // through unchanged.
        QCOMPARE(start.addedPlatform().isEmpty(), seen == given);

        // Outside a Wayland session the command line is the process's own.
        StartArguments x11(int(given.size()), argv.data(), QProcessEnvironment());
        QCOMPARE(x11.argc(), int(given.size()));
        QVERIFY(x11.addedPlatform().isEmpty());
    }
};

// The guiless main creates a QCoreApplication, so these tests run without a display, even those
// about choosing a platform.
QTEST_GUILESS_MAIN(PlatformTest)
#include "test_platform.moc"
