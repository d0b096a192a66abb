#pragma once

// The in-feed survey card's state: one yes/no question, then optional feedback sent with the
// answer. The card (qml/SurveyView.qml) only draws this object; `completed` tells the screen to
// take the card away (a successful submit, or Skip after repeated failures).

#include "api/APIService.h"
#include "api/SurveyModels.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorvane {

class SurveyController final : public QObject {
    Q_OBJECT
    // "question", then "feedback"; never back.
    Q_PROPERTY(QString step READ stepName NOTIFY stepChanged)
    Q_PROPERTY(QString question READ question CONSTANT)
    // "yes", "no", or "" before an answer.
    Q_PROPERTY(QString answer READ answer NOTIFY stepChanged)
    Q_PROPERTY(QString feedback READ feedback WRITE setFeedback NOTIFY feedbackChanged)
    Q_PROPERTY(int characterCount READ characterCount NOTIFY feedbackChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY feedbackChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY submittingChanged)
    // "" when there is no message.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(int failedAttempts READ failedAttempts NOTIFY errorChanged)
    Q_PROPERTY(bool canSkip READ canSkip NOTIFY errorChanged)
    // The feedback step's texts, which follow the answer.
    Q_PROPERTY(QString icon READ icon NOTIFY stepChanged)
    Q_PROPERTY(QString title READ title NOTIFY stepChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stepChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY stepChanged)

public:
    enum class Step { question, feedback };
    static constexpr int feedbackMaxCharacters = 2000;

    SurveyController(SurveyStatus status, std::function<APIService()> api,
                     QObject* parent = nullptr);

    Step step() const { return m_step; }
    QString stepName() const;
    QString question() const { return m_status.question; }
    QString answer() const { return m_answer.value_or(QString()); }
    QString feedback() const { return m_feedback; }
    // Keeps the first 2000 user-perceived characters of `text`.
    void setFeedback(const QString& text);
    int characterCount() const;
    QString counterText() const;
    bool isSubmitting() const { return m_isSubmitting; }
    QString error() const { return m_error.value_or(QString()); }
    int failedAttempts() const { return m_failedAttempts; }
    bool canSkip() const { return m_failedAttempts >= 2; }
    QString icon() const;
    QString title() const;
    QString subtitle() const;
    QString placeholder() const;

    Q_INVOKABLE void selectAnswer(const QString& value);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void skip();

signals:
    void stepChanged();
    void feedbackChanged();
    void submittingChanged();
    void errorChanged();
    // The survey is over; may come twice (Skip while a submit that later succeeds is out).
    void completed();

private:
    QCoro::Task<> runSubmit(QString answer, std::optional<QString> feedbackText);
    void setSubmitting(bool submitting);

    SurveyStatus m_status;
    std::function<APIService()> m_api;
    Step m_step = Step::question;
    std::optional<QString> m_answer;
    QString m_feedback;
    bool m_isSubmitting = false;
    std::optional<QString> m_error;
    int m_failedAttempts = 0;
};

} // namespace quorvane
