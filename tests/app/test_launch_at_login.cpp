/*
 * Runs the login autostart code against real desktop-entry files in a temporary folder, so that no
 * test touches the user's own settings. Two things on disk carry all state between steps: the
 * entry file, which decides whether autostart is on, and a preference flag saying that the
 * first-run default has been applied. Building a LaunchAtLoginManager is itself the action under
 * test, since its constructor registers the program when the flag is not set. A second manager
 * built on the same folder and preferences therefore stands for the next launch of the program.
 * The last two tests hand the written entry to external desktop tools and are skipped where those
 * are not installed.
 */
#include "platform/Logging.h"
#include "platform/Preferences.h"
#include "services/LaunchAtLoginManager.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quorvane;

namespace {

const QString appId = QStringLiteral("app.quorvane.Quorvane");

// A file that cannot be opened reads as empty, just like an empty file. A check that some text is
// absent would thus also pass on a missing file, so such checks here come after one that the entry
// is enabled.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing QVERIFY in here returns from this helper only. The test is marked as failed, but the
// caller still runs on to its next line.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

} // namespace

class LaunchAtLoginTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void execArgumentQuoting_data();
    void execArgumentQuoting();
    void defaultDirectoryFollowsXdgConfigHome();
    void firstRunRegistersAndSetsFlag();
    void firstRunWithEntryAlreadyPresentKeepsIt();
    void firstRunFailureLeavesFlagUnsetAndRetries();
    void userWhoTurnedItOffStaysOff();
    void toggleWhenOnUnregisters();
    void hiddenEntryCountsAsOff_data();
    void hiddenEntryCountsAsOff();
    void writtenEntryPassesDesktopFileValidate();
    void desktopLaunchesTheProgramAtAnOddPath();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Preferences> m_prefs;
    // init() does not create this folder. Tests that plant an entry make it first, and the others
    // rely on registration to create it.
    QString autostartDir() const { return m_dir->path() + QStringLiteral("/config/autostart"); }
    QString entryPath() const { return autostartDir() + QLatin1Char('/') + appId + ".desktop"; }
    // Each call builds a new object for the same file, so separate managers in one test share
    // nothing but the disk and m_prefs.
    AutostartEntry entry(const QString& exec = QStringLiteral("/usr/bin/quorvane")) const
    {
        return AutostartEntry(autostartDir(), appId, exec);
    }
};

// Runs before each test and each data row. The new preferences file holds no flag, so the first
// manager a test builds behaves as on a first run unless the test sets the flag itself.
void LaunchAtLoginTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_prefs = std::make_unique<Preferences>(m_dir->path() + QStringLiteral("/prefs.ini"));
}

// The preferences go first because their file lies inside the folder that the second reset
// deletes.
void LaunchAtLoginTest::cleanup()
{
    m_prefs.reset();
    m_dir.reset();
}

void LaunchAtLoginTest::execArgumentQuoting_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain path") << "/usr/bin/quorvane"
                                << "/usr/bin/quorvane";
    QTest::newRow("space") << "/opt/my apps/quorvane"
                           << "\"/opt/my apps/quorvane\"";
    // Escaping happens in two layers. Quoting turns " into \", and storing that as a desktop-entry
    // string doubles the backslash, so the file holds two backslashes followed by the quote.
    QTest::newRow("double quote") << "/opt/a\"b/quorvane"
                                  << "\"/opt/a\\\\\"b/quorvane\"";
    // One backslash: escaped inside the quotes, then once more as a string value.
    QTest::newRow("backslash") << "/opt/a\\b"
                               << "\"/opt/a\\\\\\\\b\"";
    QTest::newRow("dollar") << "/opt/$HOME/q"
                            << "\"/opt/\\\\$HOME/q\"";
    QTest::newRow("backtick") << "/opt/`x`/q"
                              << "\"/opt/\\\\`x\\\\`/q\"";
    // A single % would start a field code such as %f, so it is doubled. It is not a character that
    // calls for quotes, which is why this path stays bare while the next row, with a space, gets
    // both.
    QTest::newRow("percent is not a field code") << "/opt/100%/q"
                                                 << "/opt/100%%/q";
    QTest::newRow("percent inside quotes") << "/opt/100% sure/q"
                                           << "\"/opt/100%% sure/q\"";
    // Some characters need the quotes but no backslash: the semicolon here, and the tilde and hash
    // below.
    QTest::newRow("semicolon") << "/opt/a;b/q"
                               << "\"/opt/a;b/q\"";
    // A raw line break would end the Exec line early. It is written as a backslash and an n, with
    // one backslash only, because this escape belongs to the string layer and not to the quoting
    // layer.
    QTest::newRow("newline") << "/opt/a\nb/q"
                             << "\"/opt/a\\nb/q\"";
    QTest::newRow("tilde and hash") << "/home/~u/#q"
                                    << "\"/home/~u/#q\"";
}

void LaunchAtLoginTest::execArgumentQuoting()
{
    QFETCH(QString, argument);
    QFETCH(QString, written);
    QCOMPARE(AutostartEntry::execArgument(argument), written);
}

void LaunchAtLoginTest::defaultDirectoryFollowsXdgConfigHome()
{
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", (m_dir->path() + QStringLiteral("/xdg")).toUtf8());
    const QString dir = AutostartEntry::defaultDirectory();
    // The variable is put back before the comparison, since a failing QCOMPARE returns at once and
    // would leave the changed value to later tests.
    qputenv("XDG_CONFIG_HOME", previous);
    QCOMPARE(dir, m_dir->path() + QStringLiteral("/xdg/autostart"));
}

void LaunchAtLoginTest::firstRunRegistersAndSetsFlag()
{
    // The space in the path shows that the argument is quoted on its way into the file, and not
    // just in execArgument().
    LaunchAtLoginManager manager(entry(QStringLiteral("/opt/Quorvane Apps/quorvane")), *m_prefs);
    QVERIFY(manager.isEnabled());
    QVERIFY(m_prefs->boolValue(LaunchAtLoginManager::hasSetDefaultKey));
    const QByteArray contents = readAll(entryPath());
    QVERIFY(contents.startsWith("[Desktop Entry]\n"));
    QVERIFY(contents.contains("\nType=Application\n"));
    QVERIFY(contents.contains("\nExec=\"/opt/Quorvane Apps/quorvane\"\n"));
    QVERIFY(!contents.contains("Hidden"));
}

void LaunchAtLoginTest::firstRunWithEntryAlreadyPresentKeepsIt()
{
    QVERIFY(QDir().mkpath(autostartDir()));
    // Name and Exec differ from what entry() would write, so any rewrite shows up in the byte
    // comparison at the end.
    const QByteArray own = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/somewhere/else\n";
    writeFile(entryPath(), own);
    LaunchAtLoginManager manager(entry(), *m_prefs);
    QVERIFY(manager.isEnabled());
    QVERIFY(m_prefs->boolValue(LaunchAtLoginManager::hasSetDefaultKey));
    QCOMPARE(readAll(entryPath()), own);
}

void LaunchAtLoginTest::firstRunFailureLeavesFlagUnsetAndRetries()
{
    // A file where the folder should be: nothing can be written, not even by root.
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/config")));
    writeFile(autostartDir(), "not a folder");
    {
        // The capture has to start before the manager is built, because the failed attempt and its
        // message come from the constructor.
        StdoutCapture out;
        LaunchAtLoginManager manager(entry(), *m_prefs);
        QVERIFY(!manager.isEnabled());
        // Asks whether the key exists, not what it holds: a stored false would also read as false,
        // yet would not be the same as never having been set.
        QVERIFY(!m_prefs->contains(LaunchAtLoginManager::hasSetDefaultKey));
        QCOMPARE(out.lines().size(), 1);
        QVERIFY(out.lines().constFirst().startsWith(
            QStringLiteral("Failed to toggle launch at login: ")));
    }
    // With the blocking file gone the folder can be created. As the flag was never stored, the
    // next manager tries the default again and succeeds.
    QVERIFY(QFile::remove(autostartDir()));
    LaunchAtLoginManager nextLaunch(entry(), *m_prefs);
    QVERIFY(nextLaunch.isEnabled());
    QVERIFY(m_prefs->boolValue(LaunchAtLoginManager::hasSetDefaultKey));
}

void LaunchAtLoginTest::userWhoTurnedItOffStaysOff()
{
    {
        LaunchAtLoginManager manager(entry(), *m_prefs);
        QVERIFY(manager.isEnabled());
        manager.toggle();
        QVERIFY(!manager.isEnabled());
    }
    // The first manager stored the flag, so this one takes the missing entry as the user's choice
    // and does not register again.
    LaunchAtLoginManager nextLaunch(entry(), *m_prefs);
    QVERIFY(!nextLaunch.isEnabled());
    QVERIFY(!QFile::exists(entryPath()));
}

void LaunchAtLoginTest::toggleWhenOnUnregisters()
{
    LaunchAtLoginManager manager(entry(), *m_prefs);
    QVERIFY(manager.isEnabled());
    // The spy is attached after construction, so the first-run registration is not counted and the
    // two toggles give exactly 1 and 2.
    QSignalSpy changed(&manager, &LaunchAtLoginManager::isEnabledChanged);
    manager.toggle();
    QVERIFY(!manager.isEnabled());
    QVERIFY(!QFile::exists(entryPath()));
    QCOMPARE(changed.count(), 1);
    manager.toggle();
    QVERIFY(manager.isEnabled());
    QVERIFY(QFile::exists(entryPath()));
    QCOMPARE(changed.count(), 2);
}

// Only a true Hidden key in the [Desktop Entry] group turns an entry off. Spaces around the equals
// sign are allowed, while a comment line or the same key in another group has no effect.
void LaunchAtLoginTest::hiddenEntryCountsAsOff_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nHidden=true\n")
                            << false;
    QTest::newRow("hidden with spaces")
        << QByteArray("[Desktop Entry]\nType=Application\nHidden = true\n") << false;
    QTest::newRow("not hidden") << QByteArray("[Desktop Entry]\nType=Application\nHidden=false\n")
                                << true;
    QTest::newRow("hidden in another group")
        << QByteArray("[Desktop Entry]\nType=Application\n[Desktop Action x]\nHidden=true\n")
        << true;
    QTest::newRow("commented out")
        << QByteArray("[Desktop Entry]\nType=Application\n# Hidden=true\n") << true;
}

void LaunchAtLoginTest::hiddenEntryCountsAsOff()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, enabled);
    QVERIFY(QDir().mkpath(autostartDir()));
    writeFile(entryPath(), contents);
    // Checked on the entry alone first, so a failure here points to the parsing and a later one to
    // the manager.
    QCOMPARE(entry().isEnabled(), enabled);
    // Marked as done, so the default does not override the entry.
    m_prefs->setBool(LaunchAtLoginManager::hasSetDefaultKey, true);
    LaunchAtLoginManager manager(entry(), *m_prefs);
    QCOMPARE(manager.isEnabled(), enabled);
    if (!enabled) {
        // Turning it on writes our own entry over the hidden one.
        manager.toggle();
        QVERIFY(manager.isEnabled());
        QVERIFY(!readAll(entryPath()).contains("Hidden"));
    }
}

void LaunchAtLoginTest::writtenEntryPassesDesktopFileValidate()
{
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed");
    // The dollar sign, backtick and space force quotes and both layers of escaping into the file
    // that the validator reads.
    LaunchAtLoginManager manager(entry(QStringLiteral("/opt/my $apps/quor`vane")), *m_prefs);
    QVERIFY(manager.isEnabled());
    QProcess process;
    process.start(validator, {entryPath()});
    QVERIFY(process.waitForFinished(10000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardOutput().constData());
    QVERIFY2(!process.readAllStandardOutput().contains("error"), "validator reported an error");
}

void LaunchAtLoginTest::desktopLaunchesTheProgramAtAnOddPath()
{
    // What the session starts at login is whatever a desktop-entry parser makes of Exec: GLib's
    // (`gio launch`) must find the program again, byte for byte, at a path with the characters
    // that quoting can get wrong. ('%' is left to the table above: GLib looks the program up
    // before it undoes "%%", so no entry can start a program whose path holds one.)
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        QSKIP("gio is not installed");
    const QString folder =
        m_dir->path() + QStringLiteral("/my apps \"q\" $HOME `x` \\ 'y' ;#~&|<>*?()");
    QVERIFY(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/quor vane");
    const QString marker = m_dir->path() + QStringLiteral("/started");
    // The script writes the path it was started under, without a trailing newline, so the marker
    // can be compared with the program path exactly. The marker sits outside the odd folder, which
    // keeps the script's own quoting simple.
    writeFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker.toUtf8() + "'\n");
    // writeFile() creates a plain file, and without the execute permission it could not be
    // launched.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    LaunchAtLoginManager manager(entry(program), *m_prefs);
    QVERIFY(manager.isEnabled());
    QProcess process;
    process.start(gio, {QStringLiteral("launch"), entryPath()});
    QVERIFY(process.waitForFinished(10000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    // gio can return before the launched script has run, so the marker is polled for. The shell
    // also creates it empty before printf fills it, hence the second wait on its contents.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readAll(marker)), program, 5000);
}

QTEST_GUILESS_MAIN(LaunchAtLoginTest)
#include "test_launch_at_login.moc"
