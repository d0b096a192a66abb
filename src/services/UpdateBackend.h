#pragma once

// Our own small software-update checker. It reads the appcast (Appcast.h) named by the build
// setting, finds the newest release above the running version, and drives the update session's
// windows (UpdateWindows shows them from `state`) and the delegate's calls. It never downloads
// or runs anything: taking an update opens its release page in the browser, and the package
// manager installs it.
//
// Scheduled checks run every 24 h; the time of the last finished check is kept in the
// preferences, so a restart does not check again early. A version the user skipped is kept there
// too and is not offered again by a scheduled check (a check the user starts still shows it).
// A scheduled check that comes while an update window still waits for its answer reads the feed
// behind it and announces what it finds again, in the same window; an answer the user gives
// before that read is back stands, and the read only counts as the day's check.
//
// Session states:
//   idle            nothing on screen
//   checking        the appcast is being read ("Checking for updates..." when user-initiated)
//   upToDate        "You're up to date" (user-initiated checks only)
//   updateAvailable the update window: Skip This Version / Remind Me Later / View Release
//   failed          the error window (user-initiated checks only; a scheduled check only logs)

#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "services/Appcast.h"

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

Q_DECLARE_LOGGING_CATEGORY(lcUpdater)

namespace quorvane {

class Clock;
class Preferences;
class Timer;
class UrlOpener;

// What the checker tells its owner, and asks it, during its sessions. Called on the main thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // The next scheduled check is armed to run after `delaySeconds`.
    virtual void updaterWillScheduleUpdateCheck(double delaySeconds) = 0;
    // Whether an update found by a scheduled check may be shown gently: its window opens
    // without taking the focus, and the owner announces it in its own way.
    virtual bool supportsGentleScheduledUpdateReminders() = 0;
    // The update window is about to be shown (`handleShowingUpdate`: by the checker itself).
    virtual void willPresentUpdate(bool handleShowingUpdate, const QString& displayVersion,
                                   bool userInitiated) = 0;
    // The user has seen the update in front of them or answered its window.
    virtual void didGiveUserAttentionToUpdate(const QString& displayVersion) = 0;
    // The session (a check and whatever window it opened) is over.
    virtual void willFinishUpdateSession() = 0;
};

class UpdateBackend : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool userInitiated READ isUserInitiated NOTIFY stateChanged)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString displayVersion READ displayVersion NOTIFY stateChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY stateChanged)
    Q_PROPERTY(bool canViewRelease READ canViewRelease NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    enum class State { idle, checking, upToDate, updateAvailable, failed };
    Q_ENUM(State)

    static constexpr std::chrono::hours checkInterval{24};
    static constexpr std::chrono::seconds requestTimeout{60};
    static inline const QString lastCheckTimeKey = QStringLiteral("lastUpdateCheckTime");
    static inline const QString skippedVersionKey = QStringLiteral("skippedUpdateVersion");

    struct Settings {
        // The build setting; empty (or not https / loopback http) means the checker cannot check.
        QString appcastUrl;
        QString currentVersion;
        QString appName = QStringLiteral("Quorvane");
    };

    // With `startAtOnce`, scheduled checks begin on the next turn of the event loop (so that the
    // owner has finished its own set-up first); otherwise at start().
    UpdateBackend(Settings settings, Clock& clock, Preferences& preferences,
                  QNetworkAccessManager& network, UrlOpener& opener, UpdaterDelegate* delegate,
                  bool startAtOnce, QObject* parent = nullptr);
    ~UpdateBackend() override;

    // Begins the scheduled checks; later calls do nothing. Without a feed nothing is scheduled.
    void start();

    // The appcast's address; empty when there is none to check.
    QUrl feedUrl() const { return m_feedUrl; }
    // True while a new check may be started: there is a feed and no check is running.
    bool canCheckForUpdates() const { return m_canCheck; }

    State state() const { return m_state; }
    bool isUserInitiated() const { return m_userInitiated; }
    // Whether the session's window should be in front (false for a gentle scheduled update).
    bool isInFocus() const { return m_inFocus; }
    QString appName() const { return m_settings.appName; }
    QString currentVersion() const { return m_settings.currentVersion; }
    QString displayVersion() const { return m_update ? m_update->displayVersion : QString(); }
    QString releaseNotes() const { return m_update ? m_update->releaseNotes : QString(); }
    bool canViewRelease() const { return m_update && !m_update->link.isEmpty(); }
    QString errorText() const { return m_errorText; }
    std::optional<AppcastItem> update() const { return m_update; }

    // A check the user asked for, shown with the checker's windows. While an update window is
    // up, it is brought to the front instead; while a scheduled check runs, it becomes the
    // user's check.
    Q_INVOKABLE void checkForUpdates();

    // The update window's answers. Each ends the session.
    Q_INVOKABLE void skipThisVersion();
    Q_INVOKABLE void remindMeLater();
    // Opens the release page in the browser.
    Q_INVOKABLE void viewRelease();
    // Closes "You're up to date" or the error window.
    Q_INVOKABLE void dismiss();
    // Stops a running check; it counts as no check at all.
    Q_INVOKABLE void cancelCheck();

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void stateChanged();
    // The session's window should come to the front now.
    void focusRequested();

private:
    void scheduleNextCheck();
    void scheduleCheckAfter(std::chrono::milliseconds delay);
    void runCheck(bool userInitiated);
    void onReplyFinished();
    void finishCheck(const std::optional<Appcast>& appcast, const QString& error);
    void presentUpdate(const AppcastItem& item);
    // A check that brought no update (`failure` empty: none newer). A re-read leaves the answer
    // the user gave the window standing, a scheduled check ends without a word, and only a check
    // the user asked for shows how it ended.
    void endCheckWithoutUpdate(bool recheck, const QString& failure);
    void giveAttention();
    void endSession();
    void setState(State state);
    void updateCanCheck();
    void abortReply();

    Settings m_settings;
    Clock& m_clock;
    Preferences& m_preferences;
    QNetworkAccessManager& m_network;
    UrlOpener& m_opener;
    UpdaterDelegate* m_delegate;
    QUrl m_feedUrl;
    std::unique_ptr<Timer> m_timer;
    bool m_started = false;
    bool m_canCheck = false;

    State m_state = State::idle;
    bool m_userInitiated = false;
    bool m_inFocus = false;
    bool m_attentionGiven = false;
    std::optional<AppcastItem> m_update;
    QString m_errorText;

    QPointer<QNetworkReply> m_reply;
    // The running read is a scheduled one behind an update window that waits for its answer.
    bool m_recheck = false;
    QByteArray m_body;
    bool m_oversize = false;
    bool m_redirectRefused = false;
};

} // namespace quorvane
