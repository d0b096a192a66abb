/*
 * Checks an appcast feed on a timer or at the user's request and drives the update window through
 * the states idle, checking, updateAvailable, upToDate and failed. runCheck() starts a request,
 * its handlers collect a size-limited body, onReplyFinished() turns the result into an appcast or
 * an error text, and finishCheck() sets the timer again and settles the new state. One request
 * runs at a time, held in m_reply. The flags for who asked, focus and attention belong to a
 * session, and endSession() clears them.
 */
#include "services/UpdateBackend.h"

#include "platform/BuildConfig.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "platform/UrlOpener.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcUpdater, "quorvane.Updater")

namespace quorvane {

namespace {

constexpr int maxRedirects = 5;

// An empty result stands for "no feed" and turns scheduled and manual checks alike into no-ops.
QUrl checkedFeedUrl(const QString& text)
{
    if (text.isEmpty())
        return {};
    if (!BuildConfig::isAcceptableOrigin(text)) {
        qCWarning(lcUpdater) << "[Updater] Ignoring the appcast URL: only https, or http on "
                                "loopback, is allowed";
        return {};
    }
    return QUrl(text, QUrl::StrictMode);
}

} // namespace

UpdateBackend::UpdateBackend(Settings settings, Clock& clock, Preferences& preferences,
                             QNetworkAccessManager& network, UrlOpener& opener,
                             UpdaterDelegate* delegate, bool startAtOnce, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_clock(clock), m_preferences(preferences),
      m_network(network), m_opener(opener), m_delegate(delegate),
      m_feedUrl(checkedFeedUrl(m_settings.appcastUrl)), m_timer(clock.createTimer())
{
    connect(m_timer.get(), &Timer::timeout, this, [this] { runCheck(false); });
    // Queued, so start() runs from the event loop after the constructor has returned, which gives
    // the owner time to connect to the signals.
    if (startAtOnce)
        QMetaObject::invokeMethod(this, &UpdateBackend::start, Qt::QueuedConnection);
}

UpdateBackend::~UpdateBackend()
{
    abortReply();
}

void UpdateBackend::start()
{
    if (m_started)
        return;
    m_started = true;
    if (m_feedUrl.isEmpty())
        return;
    updateCanCheck();
    scheduleNextCheck();
}

void UpdateBackend::scheduleNextCheck()
{
    using std::chrono::milliseconds;
    const milliseconds interval = checkInterval;
    milliseconds delay{0};
    const QDateTime last =
        QDateTime::fromString(m_preferences.stringValue(lastCheckTimeKey), Qt::ISODateWithMs);
    if (last.isValid()) {
        // If the interval were 24 h, a last check 10 h ago gives a delay of 14 h. One 30 h ago
        // gives -6 h, raised to 0, so the check is due at once. A stamp 5 h ahead gives 29 h, cut
        // to 24 h. Without a readable stamp the delay stays 0.
        const qint64 remaining = m_clock.now().msecsTo(last.addMSecs(interval.count()));
        // A last check "in the future" (the clock was set back) waits one interval, no more.
        delay = milliseconds(std::clamp<qint64>(remaining, 0, interval.count()));
    }
    scheduleCheckAfter(delay);
}

void UpdateBackend::scheduleCheckAfter(std::chrono::milliseconds delay)
{
    if (m_delegate)
        m_delegate->updaterWillScheduleUpdateCheck(double(delay.count()) / 1000.0);
    m_timer->start(delay, false);
}

void UpdateBackend::checkForUpdates()
{
    if (m_feedUrl.isEmpty()) {
        qCInfo(lcUpdater) << "[Updater] No appcast URL: there is nothing to check";
        return;
    }
    switch (m_state) {
    case State::updateAvailable:
        // An update already on offer is brought forward instead of being fetched again, and asking
        // for it counts as attention.
        m_inFocus = true;
        emit focusRequested();
        giveAttention();
        return;
    case State::upToDate:
    case State::failed:
        // runCheck() turns a check away while a result is shown, so the old session has to end
        // first.
        endSession();
        break;
    case State::checking:
    case State::idle:
        break;
    }
    runCheck(true);
}

void UpdateBackend::runCheck(bool userInitiated)
{
    if (m_feedUrl.isEmpty())
        return;
    // A scheduled check that finds a request in flight returns without setting the timer, because
    // finishCheck() does that when the request ends.
    if (m_reply) {
        // The user asked while a scheduled check runs, or while the read behind an update
        // window they have since answered is still out: it becomes theirs, with its window.
        const bool orphanedRecheck = m_recheck && m_state == State::idle;
        if (userInitiated && !m_userInitiated && (m_state == State::checking || orphanedRecheck)) {
            // With this cleared, finishCheck() treats the result as that of an ordinary check and
            // shows it, even if it is "no update" or an error.
            m_recheck = false;
            m_userInitiated = true;
            m_inFocus = true;
            m_attentionGiven = false;
            m_update.reset();
            m_errorText.clear();
            setState(State::checking);
            emit focusRequested();
        }
        return;
    }
    if (m_state == State::upToDate || m_state == State::failed) {
        // The user's last answer is still on screen: this scheduled check waits its turn.
        scheduleCheckAfter(checkInterval);
        return;
    }

    // A scheduled check while an update window waits unanswered reads the feed again behind
    // it: the window stays, and what is found is announced again (the gentle reminder).
    const bool recheck = m_state == State::updateAvailable;
    m_recheck = recheck;
    if (recheck) {
        m_userInitiated = false;
    } else {
        m_userInitiated = userInitiated;
        m_inFocus = userInitiated;
        m_attentionGiven = false;
        m_update.reset();
        m_errorText.clear();
    }
    m_body.clear();
    m_oversize = false;
    m_redirectRefused = false;

    QNetworkRequest request(m_feedUrl);
    request.setTransferTimeout(int(std::chrono::milliseconds(requestTimeout).count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // Each redirect is checked against the same rule as the setting itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setRawHeader("Accept", "application/rss+xml, application/xml;q=0.9, text/xml;q=0.8");
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;

    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& url) {
        if (BuildConfig::isAcceptableOrigin(url.toString())) {
            emit reply->redirectAllowed();
            return;
        }
        // The flag is set before abort(), since finished() can arrive within that call and
        // onReplyFinished() picks its message from the flags.
        m_redirectRefused = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Stops a feed that declares too large a size before its body is read; one without a
        // length header is caught by the byte count in readyRead.
        if (length.isValid() && length.toLongLong() > maxAppcastBytes) {
            m_oversize = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (m_oversize)
            return;
        // Reading up to one byte past the limit is enough to tell "full" from "too large" and
        // keeps the buffer bounded: with 10 bytes left it reads at most 11.
        m_body += reply->read(maxAppcastBytes + 1 - m_body.size());
        if (m_body.size() > maxAppcastBytes) {
            m_oversize = true;
            m_body.clear();
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &UpdateBackend::onReplyFinished);

    if (!recheck)
        setState(State::checking);
    updateCanCheck();
    if (m_inFocus && !recheck)
        emit focusRequested();
}

void UpdateBackend::onReplyFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    // Cleared first so that updateCanCheck(), reached through finishCheck(), sees no request and
    // can report that checking is possible again.
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();

    if (!m_oversize) {
        m_body += reply->read(maxAppcastBytes + 1 - m_body.size());
        m_oversize = m_body.size() > maxAppcastBytes;
    }
    const QByteArray body = std::exchange(m_body, {});
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);

    // The order picks the most telling text: an aborted reply also carries an error, and so does a
    // 404, so the flags and the status are tested before reply->error().
    if (m_oversize) {
        finishCheck(std::nullopt, QStringLiteral("The update feed is larger than 1 MB."));
        return;
    }
    if (m_redirectRefused) {
        finishCheck(std::nullopt,
                    QStringLiteral("The update feed moved to an address that is not allowed."));
        return;
    }
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        finishCheck(std::nullopt,
                    QStringLiteral("The update server answered HTTP %1.").arg(status.toInt()));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finishCheck(
            std::nullopt,
            QStringLiteral("The update feed could not be read: %1.").arg(reply->errorString()));
        return;
    }
    AppcastParseResult parsed = parseAppcast(body);
    finishCheck(parsed.appcast, parsed.error);
}

void UpdateBackend::finishCheck(const std::optional<Appcast>& appcast, const QString& error)
{
    // The time is stored after a failure too, so a broken feed is tried again after a full
    // interval, even across restarts. A cancelled check does not get here.
    m_preferences.setString(lastCheckTimeKey, m_clock.now().toUTC().toString(Qt::ISODateWithMs));
    scheduleCheckAfter(checkInterval);

    const bool recheck = std::exchange(m_recheck, false);
    if (recheck && m_state != State::updateAvailable) {
        // The user answered the update window while its feed was read again: that answer
        // stands, and what the read found is not announced.
        updateCanCheck();
        return;
    }
    QString failure = error;
    std::optional<AppcastItem> newest;
    if (failure.isEmpty() && appcast) {
        if (appcast->ignoredItems > 0)
            qCInfo(lcUpdater).noquote()
                << QStringLiteral("[Updater] Ignored %1 appcast item(s) without a usable version")
                       .arg(appcast->ignoredItems);
        if (!isDottedVersion(m_settings.currentVersion)) {
            failure = QStringLiteral("The running version \"%1\" cannot be compared.")
                          .arg(m_settings.currentVersion);
        } else {
            // The skipped version is passed on for scheduled checks; when the user asks, none is,
            // so a release they skipped earlier is not held back.
            const QString skipped =
                m_userInitiated ? QString() : m_preferences.stringValue(skippedVersionKey);
            newest = newestItemAbove(*appcast, m_settings.currentVersion, skipped);
        }
    }

    if (!failure.isEmpty())
        qCWarning(lcUpdater).noquote() << "[Updater] Update check failed: " + failure;
    if (!failure.isEmpty() || !newest) {
        endCheckWithoutUpdate(recheck, failure);
        return;
    }
    presentUpdate(*newest);
}

void UpdateBackend::endCheckWithoutUpdate(bool recheck, const QString& failure)
{
    // A recheck that finds nothing or fails leaves the open window and its update as they were.
    if (recheck) {
        updateCanCheck();
        return;
    }
    // A scheduled check ends without showing a result; a failure has already been logged by
    // finishCheck().
    if (!m_userInitiated) {
        endSession();
        return;
    }
    if (failure.isEmpty()) {
        setState(State::upToDate);
    } else {
        m_errorText = failure;
        setState(State::failed);
    }
    updateCanCheck();
}

void UpdateBackend::presentUpdate(const AppcastItem& item)
{
    m_update = item;
    // Reset on a recheck too, so that attention to the renewed announcement is reported to the
    // delegate again.
    m_attentionGiven = false;
    // A gentle reminder requests no focus and leaves the announcing to the delegate; attention is
    // then reported when the user asks for the update or answers it.
    const bool gentle =
        !m_userInitiated && m_delegate && m_delegate->supportsGentleScheduledUpdateReminders();
    m_inFocus = !gentle;
    if (m_delegate)
        m_delegate->willPresentUpdate(true, item.displayVersion, m_userInitiated);
    setState(State::updateAvailable);
    updateCanCheck();
    if (m_inFocus) {
        emit focusRequested();
        giveAttention();
    }
}

void UpdateBackend::skipThisVersion()
{
    if (m_state != State::updateAvailable || !m_update)
        return;
    // Stores version rather than displayVersion, as finishCheck() hands this value to the version
    // search.
    m_preferences.setString(skippedVersionKey, m_update->version);
    // Must come before endSession(), which clears the update that giveAttention() reads.
    giveAttention();
    endSession();
}

void UpdateBackend::remindMeLater()
{
    if (m_state != State::updateAvailable)
        return;
    giveAttention();
    endSession();
}

void UpdateBackend::viewRelease()
{
    if (m_state != State::updateAvailable || !m_update)
        return;
    if (m_update->link.isEmpty())
        qCWarning(lcUpdater) << "[Updater] The update has no release page to open";
    else if (!m_opener.open(m_update->link))
        qCWarning(lcUpdater) << "[Updater] The release page could not be opened";
    // The session ends even if no page was opened.
    giveAttention();
    endSession();
}

void UpdateBackend::dismiss()
{
    if (m_state == State::upToDate || m_state == State::failed)
        endSession();
}

void UpdateBackend::cancelCheck()
{
    if (m_state != State::checking)
        return;
    // The reply goes first: endSession() then finds m_reply empty and can announce that checking
    // is possible again.
    abortReply();
    // The check that was cancelled may have been the scheduled one: the next waits one interval.
    if (!m_timer->isActive())
        scheduleCheckAfter(checkInterval);
    endSession();
}

void UpdateBackend::giveAttention()
{
    if (m_attentionGiven || !m_update)
        return;
    // Set before the call, so a delegate that calls back into this class is not told twice.
    m_attentionGiven = true;
    if (m_delegate)
        m_delegate->didGiveUserAttentionToUpdate(m_update->displayVersion);
}

void UpdateBackend::endSession()
{
    // The fields are cleared before stateChanged() is emitted, so listeners do not find an idle
    // state with a leftover update.
    m_state = State::idle;
    m_update.reset();
    m_errorText.clear();
    m_userInitiated = false;
    m_inFocus = false;
    m_attentionGiven = false;
    emit stateChanged();
    updateCanCheck();
    if (m_delegate)
        m_delegate->willFinishUpdateSession();
}

void UpdateBackend::setState(State state)
{
    m_state = state;
    emit stateChanged();
}

void UpdateBackend::updateCanCheck()
{
    const bool canCheck = m_started && !m_feedUrl.isEmpty() && !m_reply;
    if (canCheck == m_canCheck)
        return;
    m_canCheck = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}

void UpdateBackend::abortReply()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    m_recheck = false;
    if (!reply)
        return;
    // Disconnecting before abort() keeps the finished() it emits from reaching onReplyFinished();
    // the destructor relies on this as well.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

} // namespace quorvane
