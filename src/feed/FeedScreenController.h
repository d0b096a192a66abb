#pragma once

// The signed-in screen's own state and actions, beside the feed model: the feedback box and
// its send, the survey check at appearance, the push banner's dismissal, and the actions of a
// job card and its context menu that reach the service, the browser, the clipboard or
// analytics. One instance per screen (made by `feedScreens.create(screen)` in QML); hover flags
// and animations stay in QML.

#include "api/APIService.h"
#include "api/SurveyModels.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorvane {

class Clock;
class NotificationPermission;
class Preferences;
class UrlOpener;

struct FeedScreenServices {
    std::function<APIService()> api;
    Clock* clock = nullptr;
    Preferences* preferences = nullptr;
    UrlOpener* opener = nullptr;
    // The push service, for the banner's "Enable"; may be null (the button then does nothing).
    NotificationPermission* push = nullptr;
    std::function<void(const QString& event, const QVariantMap& properties)> track;
    // Replaces the clipboard's text (QGuiApplication's clipboard in the app).
    std::function<void(const QString& text)> copyText;
    QString webAppOrigin;
    QString platform; // sent as "platform" where an event names it itself
};

class FeedScreenController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString feedback READ feedback WRITE setFeedback NOTIFY feedbackChanged)
    // The last send failed and its text was put back; cleared by the next edit or send.
    Q_PROPERTY(bool feedbackNotSent READ feedbackNotSent NOTIFY feedbackNotSentChanged)
    Q_PROPERTY(QString feedbackNotSentText READ feedbackNotSentText CONSTANT)
    Q_PROPERTY(bool showSurvey READ showSurvey NOTIFY surveyChanged)
    Q_PROPERTY(QString surveyQuestion READ surveyQuestion NOTIFY surveyChanged)
    // Seconds since 1970 of the banner's last close (0: never).
    Q_PROPERTY(double bannerDismissedAt READ bannerDismissedAt NOTIFY bannerChanged)
    // Moves on at each appearance, so that the banner's 86400 s rule is looked at again.
    Q_PROPERTY(double now READ nowSeconds NOTIFY bannerChanged)

public:
    static constexpr int feedbackMaxCharacters = APIService::feedbackMaxCharacters;
    static inline const QString bannerDismissedKey = QStringLiteral("pushBannerDismissedAt");

    explicit FeedScreenController(FeedScreenServices services, QObject* parent = nullptr);

    // --- Feedback box
    QString feedback() const { return m_feedback; }
    // Keeps the first 4000 user-perceived characters.
    void setFeedback(const QString& text);
    bool feedbackNotSent() const { return m_feedbackNotSent; }
    static QString feedbackNotSentText();
    // Empties the box at once and sends the trimmed text; a failed send puts the text back
    // (unless the user typed meanwhile) and raises feedbackNotSent.
    Q_INVOKABLE void sendFeedback();

    // --- Appearance and survey
    // The tab the screen shows at this appearance ("tovrak"), given the current one.
    Q_INVOKABLE QString tabAtAppearance(const QString& current) const;
    // Runs the banner's clock forward and starts the survey check.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void surveyCheck();
    bool showSurvey() const { return m_showSurvey; }
    QString surveyQuestion() const { return m_surveyStatus ? m_surveyStatus->question : QString(); }
    const std::optional<SurveyStatus>& surveyStatus() const { return m_surveyStatus; }
    // A new survey card's controller for the status on show, parented to `owner`; null when
    // there is none.
    Q_INVOKABLE QObject* createSurvey(QObject* owner);
    Q_INVOKABLE void completeSurvey();

    // --- Push banner
    double bannerDismissedAt() const;
    double nowSeconds() const;
    // `status`: the push service's authorizationStatus (a name such as "denied", or the enum's
    // index in the order notDetermined, denied, authorized, provisional, ephemeral).
    Q_INVOKABLE bool isBannerVisible(bool isAuthenticated, const QVariant& status) const;
    Q_INVOKABLE void dismissBanner();
    // Asks for permission when it was never asked (and opens the settings if it is not given
    // within 2 s), otherwise opens the notification settings.
    Q_INVOKABLE void enablePush();

    // --- Job card and context menu
    // { area: "none" | "applied" | "outcome" | "progress" | "applyButton" | "resumeMenu",
    //   outcomeText, showsNoteTooltip }
    Q_INVOKABLE QVariantMap applyArea(bool hasApplication, const QString& applyStatus,
                                      bool isApplied, bool isApplySupported, int resumeCount) const;
    // { chips: [first three skills], moreText: "+N" or "" }
    Q_INVOKABLE QVariantMap skillsRow(const QStringList& skills, int skillCount) const;
    Q_INVOKABLE QString companyInitial(const QString& company) const;
    // { label, color } of the stage badge for an application object (the model's
    // `application` role); empty for an empty object.
    Q_INVOKABLE QVariantMap applicationBadge(const QVariantMap& application) const;
    // `jobId` and `notificationId` are ids as the card carries them (decimal text, ViewIds.h) or
    // C++ integers; an action whose job id is anything else is dropped with a warning.
    Q_INVOKABLE void jobOpened(const QVariant& jobId, const QString& company);
    // Reports the downvote or its undo (`wasNotInterested`); the caller toggles the mark.
    // `notificationId`: "" or null when the job came without one.
    Q_INVOKABLE void jobDownvoted(const QVariant& jobId, const QVariant& notificationId,
                                  const QString& company, const QString& title,
                                  bool wasNotInterested);
    // Opens an http(s) job page; the caller marks the job read.
    Q_INVOKABLE void openJobInBrowser(const QVariant& jobId, const QString& url,
                                      const QString& company);
    Q_INVOKABLE void copyJobLink(const QVariant& jobId, const QString& url, const QString& company);
    // Asks for a share link and copies it (the job's own address when that fails); ends with
    // shareFinished.
    Q_INVOKABLE void shareJob(const QVariant& jobId, const QString& url, const QString& company);
    Q_INVOKABLE void openWebApp();
    // The settings menu's update entry: the diagnostic line when it shows or is chosen.
    Q_INVOKABLE void logUpdateEntry(bool clicked, bool canCheck);

signals:
    void feedbackChanged();
    void feedbackNotSentChanged();
    void surveyChanged();
    void bannerChanged();
    // `jobId` in decimal, as the card carries it; `copied`: an address went to the clipboard
    // ("Copied" shows).
    void shareFinished(const QString& jobId, bool copied);

private:
    QCoro::Task<> runSendFeedback(QString text, QString original);
    QCoro::Task<> runSurveyCheck();
    QCoro::Task<> runShare(qint64 jobId, QString url, QString company);
    void track(const QString& event, const QVariantMap& properties);
    bool copyIfWeb(const QString& text);
    void setFeedbackNotSent(bool notSent);

    FeedScreenServices m_services;
    QString m_feedback;
    bool m_feedbackNotSent = false;
    std::optional<SurveyStatus> m_surveyStatus;
    bool m_showSurvey = false;
    double m_now = 0;
};

// Makes each signed-in screen's controller; exposed to QML as `feedScreens`.
class FeedScreenFactory final : public QObject {
    Q_OBJECT
public:
    explicit FeedScreenFactory(FeedScreenServices services, QObject* parent = nullptr);
    Q_INVOKABLE QObject* create(QObject* owner);

private:
    FeedScreenServices m_services;
};

} // namespace quorvane
