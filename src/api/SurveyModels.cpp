/*
 * Maps the survey types to and from JSON, with decode pulling members out of a JsonReader by key
 * and toJson writing them through JsonObjectWriter. The key strings appear in both directions and
 * must stay the same in each pair for a value to survive a round trip.
 */
#include "api/SurveyModels.h"

#include "api/JsonWrite.h"

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

SurveyStatus SurveyStatus::decode(const JsonReader& r)
{
    return SurveyStatus{
        .should_show = r.requiredBool("should_show"_L1),
        .question = r.requiredString("question"_L1),
        .attempt_number = r.requiredInt("attempt_number"_L1),
        .days_since_signup = r.requiredInt("days_since_signup"_L1),
    };
}

QByteArray SurveyStatus::toJson() const
{
    // The chain works on a temporary that lives until the end of the full expression; finish
    // returns its own byte array, so nothing refers to the writer afterwards.
    return JsonObjectWriter()
        .add("should_show"_L1, should_show)
        .add("question"_L1, question)
        .add("attempt_number"_L1, attempt_number)
        .add("days_since_signup"_L1, days_since_signup)
        .finish();
}

SurveySubmitRequest SurveySubmitRequest::decode(const JsonReader& r)
{
    return SurveySubmitRequest{
        .answer = r.requiredString("answer"_L1),
        .feedback_text = r.optionalString("feedback_text"_L1),
        .platform = r.requiredString("platform"_L1),
    };
}

QByteArray SurveySubmitRequest::toJson() const
{
    JsonObjectWriter writer;
    writer.add("answer"_L1, answer);
    // Only an absent text is skipped; one that is present but empty is still written, as
    // "feedback_text":"". The condition is why this writer is a named variable and not a chain.
    if (feedback_text)
        writer.add("feedback_text"_L1, *feedback_text);
    writer.add("platform"_L1, platform);
    return writer.finish();
}

SurveySubmitResponse SurveySubmitResponse::decode(const JsonReader& r)
{
    return SurveySubmitResponse{
        .permanently_completed = r.requiredBool("permanently_completed"_L1),
    };
}

QByteArray SurveySubmitResponse::toJson() const
{
    return JsonObjectWriter().add("permanently_completed"_L1, permanently_completed).finish();
}

} // namespace quorvane
