/*
 * Drives a two-step survey. selectAnswer stores the answer and opens the feedback step; submit
 * then starts the coroutine runSubmit, which ends in `completed` or in a counted failure with a
 * message. Icon and texts are worked out from step and answer on each read, so one stepChanged
 * refreshes them together.
 */
#include "feed/SurveyController.h"

#include "feed/JobCardRules.h"
#include "platform/Graphemes.h"

#include <QPointer>

namespace quorvane {

SurveyController::SurveyController(SurveyStatus status, std::function<APIService()> api,
                                   QObject* parent)
    : QObject(parent), m_status(std::move(status)), m_api(std::move(api))
{
}

QString SurveyController::stepName() const
{
    return m_step == Step::question ? QStringLiteral("question") : QStringLiteral("feedback");
}

void SurveyController::setFeedback(const QString& text)
{
    // Length is counted in graphemes, so an emoji built from several code points counts once and
    // is not cut in half. A text of 2005 keeps its first 2000.
    const QString kept = graphemeCount(text) > feedbackMaxCharacters
                             ? firstGraphemes(text, feedbackMaxCharacters)
                             : text;
    // Equal text emits nothing, which ends the round when a view writes back the value it was just
    // told.
    if (kept == m_feedback)
        return;
    m_feedback = kept;
    emit feedbackChanged();
}

int SurveyController::characterCount() const
{
    return graphemeCount(m_feedback);
}

QString SurveyController::counterText() const
{
    return QStringLiteral("%1/%2").arg(characterCount()).arg(feedbackMaxCharacters);
}

QString SurveyController::icon() const
{
    if (m_step == Step::question)
        return QStringLiteral("📊");
    return answer() == QLatin1String("yes") ? QStringLiteral("🎉") : QStringLiteral("💬");
}

QString SurveyController::title() const
{
    if (m_step == Step::question)
        return QStringLiteral("Quick question");
    return answer() == QLatin1String("yes") ? QStringLiteral("Good to hear")
                                            : QStringLiteral("Thanks for letting us know");
}

QString SurveyController::subtitle() const
{
    if (m_step == Step::question)
        return QStringLiteral("We'd love your feedback to keep improving Quorvane.");
    return answer() == QLatin1String("yes")
               ? QStringLiteral("Any specific feedback you'd like to share? (optional)")
               : QStringLiteral("What could we do better? (optional)");
}

QString SurveyController::placeholder() const
{
    return answer() == QLatin1String("yes")
               ? QStringLiteral("e.g., I like the real-time alerts.")
               : QStringLiteral("e.g., More job categories would help...");
}

void SurveyController::selectAnswer(const QString& value)
{
    // The first answer stands: a second click finds the feedback step and is ignored.
    if (m_step != Step::question)
        return;
    // Both fields are set before the signal, because its receivers read them back at once.
    m_answer = value;
    m_step = Step::feedback;
    emit stepChanged();
}

void SurveyController::submit()
{
    // A repeated click while a request is out is dropped. The flag also stays set after a success,
    // so nothing is sent twice.
    if (!m_answer || m_isSubmitting)
        return;
    setSubmitting(true);
    if (m_error) {
        m_error.reset();
        emit errorChanged();
    }
    const QString trimmed = m_feedback.trimmed();
    // Feedback of blanks alone is sent as none, and "  ok " goes out as "ok"; m_feedback itself
    // keeps what was typed.
    runSubmit(*m_answer, trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
}

void SurveyController::skip()
{
    emit completed();
}

QCoro::Task<> SurveyController::runSubmit(QString answer, std::optional<QString> feedbackText)
{
    QPointer<SurveyController> self(this);
    bool ok = false;
    try {
        // Called inside the try, so a throwing factory counts as a failed attempt like a failed
        // request.
        const APIService api = m_api();
        co_await api.submitSurvey(answer, feedbackText);
        ok = true;
    } catch (...) {
        // Every failure reads the same to the user; the cause is not shown.
    }
    // The controller may have been destroyed during the wait; no member may be touched before this
    // check.
    if (!self)
        co_return;
    if (ok) {
        // Stays "submitting": the screen takes the card away.
        emit completed();
        co_return;
    }
    // Counted before the message is chosen: the first failure makes 1 and asks for a retry, the
    // second makes 2, which changes the text and turns canSkip true.
    ++m_failedAttempts;
    m_error = m_failedAttempts < 2 ? QStringLiteral("Failed to submit. Please try again.")
                                   : QStringLiteral("Still having trouble. You can skip for now.");
    emit errorChanged();
    setSubmitting(false);
}

void SurveyController::setSubmitting(bool submitting)
{
    if (m_isSubmitting == submitting)
        return;
    m_isSubmitting = submitting;
    emit submittingChanged();
}

} // namespace quorvane
