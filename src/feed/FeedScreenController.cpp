/*
 * Turns calls from the signed-in screen into service requests, analytics events, a stored banner
 * dismissal and clipboard or browser actions, leaving most display decisions to the rule functions
 * of JobCardRules. Feedback, the survey check and sharing run as coroutines that are started and
 * not awaited: each holds a QPointer to the controller across its wait and reports back through
 * signals. The push banner is judged against a stored time that moves only at construction, at an
 * appearance and at a dismissal. Service hooks may be unset, so each is tested before it is
 * called.
 */
#include "feed/FeedScreenController.h"

#include "feed/JobCardRules.h"
#include "feed/SurveyController.h"
#include "feed/ViewIds.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/NotificationPermission.h"
#include "platform/Preferences.h"
#include "platform/UrlOpener.h"
#include "session/UrlLoadingError.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include <chrono>

Q_LOGGING_CATEGORY(lcNotificationView, "quorvane.NotificationView")

namespace quorvane {

namespace {

// How long enablePush() waits for a yes; it counts from the request, not from the user's answer.
constexpr std::chrono::milliseconds permissionPromptGrace{2000};

// With its fraction: whole seconds would let the banner's day end up to a second early.
double secondsSince1970(const QDateTime& time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

// Takes the status as a name or as an enum index. No value means unknown, which
// isPushBannerVisible() treats like a missing permission, so an unreadable status lets the banner
// show.
std::optional<PushAuthorization> authorizationOf(const QVariant& status)
{
    if (!status.isValid() || status.isNull())
        return std::nullopt;
    if (status.typeId() == QMetaType::QString)
        return pushAuthorizationFromName(status.toString());
    bool ok = false;
    const int index = status.toInt(&ok);
    // The range check keeps the cast below from making a value outside the enumeration: 4 is
    // ephemeral, 5 is refused. It relies on ephemeral staying the last state.
    if (!ok || index < 0 || index > int(PushAuthorization::ephemeral))
        return std::nullopt;
    return PushAuthorization(index);
}

} // namespace

FeedScreenController::FeedScreenController(FeedScreenServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // Without a clock the time stays 0, and a banner with a positive dismissal stamp then stays
    // hidden, as the time passed comes out negative.
    m_now = m_services.clock ? secondsSince1970(m_services.clock->now()) : 0;
}

// ---------------------------------------------------------------------------- feedback

void FeedScreenController::setFeedback(const QString& text)
{
    const QString kept = graphemeCount(text) > feedbackMaxCharacters
                             ? firstGraphemes(text, feedbackMaxCharacters)
                             : text;
    // The cut text is compared, so an edit that only adds characters past the limit changes
    // nothing and emits no signal.
    if (kept == m_feedback)
        return;
    m_feedback = kept;
    // Only new text takes the failure notice away; emptying the box leaves it as it is.
    if (!kept.isEmpty())
        setFeedbackNotSent(false);
    emit feedbackChanged();
}

QString FeedScreenController::feedbackNotSentText()
{
    return QStringLiteral("Feedback not sent. Please try again.");
}

void FeedScreenController::sendFeedback()
{
    // The untrimmed text is kept for a failed send, so that the box gets back exactly what it
    // held, outer blanks included.
    const QString original = m_feedback;
    const QString trimmed = original.trimmed();
    setFeedbackNotSent(false);
    // The box is emptied before the send starts: runSendFeedback() takes an empty box afterwards
    // as the sign that nothing new was typed. Text of blanks alone is cleared too, but neither
    // sent nor tracked.
    if (!m_feedback.isEmpty()) {
        m_feedback.clear();
        emit feedbackChanged();
    }
    if (trimmed.isEmpty())
        return;
    // Counts the attempt: the event goes out before the result is known, so failed sends are
    // included.
    track(QStringLiteral("Feedback Sent"), {{QStringLiteral("source"), QStringLiteral("menu_bar")},
                                            {QStringLiteral("platform"), m_services.platform}});
    runSendFeedback(trimmed, original);
}

// The strings are taken by value so that the coroutine frame owns them; the caller returns at the
// first suspension and its locals are gone by the time the call ends.
QCoro::Task<> FeedScreenController::runSendFeedback(QString text, QString original)
{
    QPointer<FeedScreenController> self(this);
    bool sent = false;
    try {
        // With no service hook, sent stays false and the text goes back as after a failed call.
        if (m_services.api) {
            const APIService api = m_services.api();
            sent = co_await api.submitFeedback(text, FeedbackKind::home, {});
        }
    } catch (...) {
        sent = false; // never expected of the call; a failed send either way
    }
    // The controller may have been destroyed during the wait, so self is tested before any member
    // is touched.
    if (!self || sent)
        co_return;
    // What the user wrote is not lost: it goes back unless they have typed something new.
    if (m_feedback.isEmpty()) {
        m_feedback = original;
        emit feedbackChanged();
    }
    // Raised also when newer text was kept in the box, so that the failure shows in both cases.
    setFeedbackNotSent(true);
}

void FeedScreenController::setFeedbackNotSent(bool notSent)
{
    if (m_feedbackNotSent == notSent)
        return;
    m_feedbackNotSent = notSent;
    emit feedbackNotSentChanged();
}

// ---------------------------------------------------------------------------- appearance, survey

QString FeedScreenController::tabAtAppearance(const QString& current) const
{
    // Any name other than "tovrak" counts as the notifications tab.
    const FeedTab tab =
        current == QLatin1String("tovrak") ? FeedTab::tovrak : FeedTab::notifications;
    // The namespace is spelled out because this method hides the free function of the same name.
    return feedTabName(quorvane::tabAtAppearance(tab));
}

void FeedScreenController::appeared()
{
    // The time moves before the signal, so that bindings woken by bannerChanged read the new
    // value.
    if (m_services.clock)
        m_now = secondsSince1970(m_services.clock->now());
    emit bannerChanged();
    surveyCheck();
}

void FeedScreenController::surveyCheck()
{
    runSurveyCheck();
}

QCoro::Task<> FeedScreenController::runSurveyCheck()
{
    if (!m_services.api)
        co_return;
    QPointer<FeedScreenController> self(this);
    SurveyStatus status;
    try {
        // A named local, so that the service object lives in the coroutine frame until the awaited
        // call ends, even if the controller goes away meanwhile.
        const APIService api = m_services.api();
        status = co_await api.fetchSurveyStatus();
    } catch (...) {
        const QString why = errorText(std::current_exception());
        if (self)
            qCInfo(lcNotificationView).noquote()
                << "[NotificationView] Survey check failed: " + why;
        // A failed check leaves an earlier status and a survey already on show untouched.
        co_return;
    }
    if (!self || !status.should_show)
        co_return;
    track(QStringLiteral("Survey Shown"),
          {{QStringLiteral("platform"), m_services.platform},
           {QStringLiteral("days_since_signup"), status.days_since_signup},
           {QStringLiteral("attempt_number"), status.attempt_number}});
    // Status and flag are both set before the one signal, since the question and the visibility
    // are read again on it.
    m_surveyStatus = status;
    m_showSurvey = true;
    emit surveyChanged();
}

QObject* FeedScreenController::createSurvey(QObject* owner)
{
    // The status outlives completeSurvey(), so null comes back only while no check has yet asked
    // for a survey.
    if (!m_surveyStatus)
        return nullptr;
    return new SurveyController(*m_surveyStatus, m_services.api, owner ? owner : this);
}

void FeedScreenController::completeSurvey()
{
    if (!m_showSurvey)
        return;
    // Returning early above means that a repeated completion emits no second signal.
    m_showSurvey = false; // the status stays, as last asked for
    emit surveyChanged();
}

// ---------------------------------------------------------------------------- push banner

double FeedScreenController::bannerDismissedAt() const
{
    // A missing preference reads as 0, which the banner rule takes as never closed.
    if (!m_services.preferences)
        return 0;
    return m_services.preferences->value(bannerDismissedKey).toDouble();
}

double FeedScreenController::nowSeconds() const
{
    // The stored time, not the clock's: the value stays the same between two bannerChanged
    // signals.
    return m_now;
}

bool FeedScreenController::isBannerVisible(bool isAuthenticated, const QVariant& status) const
{
    return isPushBannerVisible(isAuthenticated, authorizationOf(status), bannerDismissedAt(),
                               m_now);
}

void FeedScreenController::dismissBanner()
{
    // The stamp written below is this same fresh time, so the time passed is 0 and the banner
    // hides at once. A stale time would shorten the quiet day.
    if (m_services.clock)
        m_now = secondsSince1970(m_services.clock->now());
    if (m_services.preferences)
        m_services.preferences->setValue(bannerDismissedKey, m_now);
    emit bannerChanged();
}

void FeedScreenController::enablePush()
{
    NotificationPermission* push = m_services.push;
    if (!push)
        return;
    // Only a status never decided leads to the prompt. A name that cannot be read yields no value,
    // differs from notDetermined and so opens the settings too.
    if (pushAuthorizationFromName(push->authorizationStatusText()) !=
        PushAuthorization::notDetermined) {
        push->openNotificationSettings();
        return;
    }
    push->requestPermission();
    // Without a clock the permission is still asked for, but the later step to the settings is
    // left out.
    if (!m_services.clock)
        return;
    // The prompt and the wait overlap: the settings open once 2 s have passed without a yes.
    // The push service outlives every screen; the wait ends with this controller.
    m_services.clock->singleShot(permissionPromptGrace, this, [push] {
        if (!push->isAuthorized())
            push->openNotificationSettings();
    });
}

// ---------------------------------------------------------------------------- job card

QVariantMap FeedScreenController::applyArea(bool hasApplication, const QString& applyStatus,
                                            bool isApplied, bool isApplySupported,
                                            int resumeCount) const
{
    ApplyAreaInput input;
    input.hasTovrakApplication = hasApplication;
    // An empty string stands for no apply state. It must stay unset, because chooseApplyArea()
    // branches on whether a status is present, not on its text.
    if (!applyStatus.isEmpty())
        input.applyStatus = applyStatus;
    input.isApplied = isApplied;
    input.isApplySupported = isApplySupported;
    input.resumeCount = resumeCount;
    const ApplyAreaChoice choice = chooseApplyArea(input);
    return {{QStringLiteral("area"), applyAreaName(choice.area)},
            {QStringLiteral("outcomeText"), choice.outcomeText},
            {QStringLiteral("showsNoteTooltip"), choice.showsNoteTooltip}};
}

QVariantMap FeedScreenController::skillsRow(const QStringList& skills, int skillCount) const
{
    const SkillsRow row = quorvane::skillsRow(skills, skillCount);
    return {{QStringLiteral("chips"), row.chips}, {QStringLiteral("moreText"), row.moreText}};
}

QString FeedScreenController::companyInitial(const QString& company) const
{
    return quorvane::companyInitial(company);
}

QVariantMap FeedScreenController::applicationBadge(const QVariantMap& application) const
{
    if (application.isEmpty())
        return {};
    Application app;
    app.status = application.value(QStringLiteral("status")).toString();
    // Keeps "not given" apart from false: a missing or null entry yields no value, while an
    // explicit false is passed on as false.
    auto optionalBool = [&](const char* key) -> std::optional<bool> {
        const QVariant value = application.value(QLatin1String(key));
        if (!value.isValid() || value.isNull())
            return std::nullopt;
        return value.toBool();
    };
    app.isClosed = optionalBool("isClosed");
    app.isIneligible = optionalBool("isIneligible");
    const QVariant stage = application.value(QStringLiteral("pipelineStage"));
    if (stage.isValid() && !stage.isNull())
        app.pipelineStage = stage.toString();
    const BadgeLook look = applicationBadgeLook(app.badgeState());
    return {{QStringLiteral("label"), look.label}, {QStringLiteral("color"), look.color}};
}

void FeedScreenController::jobOpened(const QVariant& jobId, const QString& company)
{
    const std::optional<qint64> id =
        idFromView(jobId, lcNotificationView(), QLatin1StringView("[NotificationView] Job Opened"));
    if (!id)
        return;
    track(QStringLiteral("Job Opened"), {{QStringLiteral("source"), QStringLiteral("feed")},
                                         {QStringLiteral("job_id"), *id},
                                         {QStringLiteral("company_name"), company}});
}

void FeedScreenController::jobDownvoted(const QVariant& jobId, const QVariant& notificationId,
                                        const QString& company, const QString& title,
                                        bool wasNotInterested)
{
    const std::optional<qint64> id = idFromView(
        jobId, lcNotificationView(), QLatin1StringView("[NotificationView] Job Downvoted"));
    if (!id)
        return;
    // A job without a notification reports 0, as before.
    const qint64 notification = idFromView(notificationId).value_or(0);
    // One event serves both directions: a job already marked reports "undo", an unmarked one
    // "downvote".
    track(QStringLiteral("Job Downvoted"),
          {{QStringLiteral("source"), QStringLiteral("feed")},
           {QStringLiteral("job_id"), *id},
           {QStringLiteral("notification_id"), notification},
           {QStringLiteral("company_name"), company},
           {QStringLiteral("job_title"), title},
           {QStringLiteral("action"),
            wasNotInterested ? QStringLiteral("undo") : QStringLiteral("downvote")}});
}

void FeedScreenController::openJobInBrowser(const QVariant& jobId, const QString& url,
                                            const QString& company)
{
    const std::optional<qint64> id = idFromView(
        jobId, lcNotificationView(), QLatin1StringView("[NotificationView] Open in Browser"));
    if (!id)
        return;
    if (isWebAddress(url) && m_services.opener)
        m_services.opener->open(QUrl(url));
    track(QStringLiteral("Job Opened"), {{QStringLiteral("source"), QStringLiteral("context_menu")},
                                         {QStringLiteral("job_id"), *id},
                                         {QStringLiteral("company_name"), company}});
}

void FeedScreenController::copyJobLink(const QVariant& jobId, const QString& url,
                                       const QString& company)
{
    const std::optional<qint64> id =
        idFromView(jobId, lcNotificationView(), QLatin1StringView("[NotificationView] Copy Link"));
    // The id is tested first, so a bad id leaves the clipboard alone; the event follows only when
    // the address passed the web check.
    if (!id || !copyIfWeb(url))
        return;
    track(QStringLiteral("Job Link Copied"),
          {{QStringLiteral("source"), QStringLiteral("context_menu")},
           {QStringLiteral("job_id"), *id},
           {QStringLiteral("company_name"), company}});
}

void FeedScreenController::shareJob(const QVariant& jobId, const QString& url,
                                    const QString& company)
{
    const std::optional<qint64> id =
        idFromView(jobId, lcNotificationView(), QLatin1StringView("[NotificationView] Share"));
    if (id)
        runShare(*id, url, company);
}

QCoro::Task<> FeedScreenController::runShare(qint64 jobId, QString url, QString company)
{
    QPointer<FeedScreenController> self(this);
    std::optional<QString> shareUrl;
    try {
        if (m_services.api) {
            const APIService api = m_services.api();
            shareUrl = co_await api.shareJob(jobId);
        }
    } catch (...) {
        // Not reported: the job's own address is copied instead.
    }
    // Tested before the clipboard is touched, so a screen that closed during the wait copies
    // nothing and emits nothing.
    if (!self)
        co_return;
    bool copied = false;
    // The share link must pass the same web check as any address. If it is missing or refused, the
    // job's own address is tried, and no "Job Shared" event is sent for that.
    if (shareUrl && copyIfWeb(*shareUrl)) {
        copied = true;
        track(QStringLiteral("Job Shared"), {{QStringLiteral("source"), QStringLiteral("feed")},
                                             {QStringLiteral("job_id"), jobId},
                                             {QStringLiteral("company_name"), company}});
    } else {
        copied = copyIfWeb(url);
    }
    // Emitted on success and failure alike while the controller lives, so the card can always end
    // its share action; copied tells which it was.
    emit shareFinished(viewIdText(jobId), copied);
}

void FeedScreenController::openWebApp()
{
    if (isWebAddress(m_services.webAppOrigin) && m_services.opener)
        m_services.opener->open(QUrl(m_services.webAppOrigin));
}

void FeedScreenController::logUpdateEntry(bool clicked, bool canCheck)
{
    const QString value = canCheck ? QStringLiteral("true") : QStringLiteral("false");
    // The parentheses make arg() fill the placeholder of whichever text was chosen.
    qCInfo(lcNotificationView).noquote()
        << (clicked ? QStringLiteral("[Updater] Check for Updates clicked, canCheckForUpdates=%1")
                    : QStringLiteral("[Updater] Check for Updates menu item appeared, "
                                     "canCheckForUpdates=%1"))
               .arg(value);
}

void FeedScreenController::track(const QString& event, const QVariantMap& properties)
{
    // Calling an empty std::function throws, so without a hook the event is dropped here and
    // callers need no test.
    if (m_services.track)
        m_services.track(event, properties);
}

bool FeedScreenController::copyIfWeb(const QString& text)
{
    if (!isWebAddress(text)) {
        // The refused text itself is left out of the log.
        qCInfo(lcNotificationView) << "[NotificationView] Not copied: not a web address";
        return false;
    }
    if (m_services.copyText)
        m_services.copyText(text);
    return true;
}

// ---------------------------------------------------------------------------- factory

FeedScreenFactory::FeedScreenFactory(FeedScreenServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

QObject* FeedScreenFactory::create(QObject* owner)
{
    // Each controller gets its own copy of the services. The parent decides its lifetime and keeps
    // the QML engine from taking ownership; without an owner it lives as long as the factory at
    // most.
    return new FeedScreenController(m_services, owner ? owner : this);
}

} // namespace quorvane
