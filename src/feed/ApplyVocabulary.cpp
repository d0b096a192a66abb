#include "feed/ApplyVocabulary.h"

namespace quorvane::applyvocabulary {

using namespace Qt::Literals::StringLiterals;

namespace {

const QHash<QString, QString>& badges()
{
    static const QHash<QString, QString> table{
        {u"failed"_s, u"FAILED"_s},
        {u"timeout"_s, u"FAILED"_s},
        {u"bot_blocked"_s, u"FAILED"_s},
        {u"no_proxy"_s, u"FAILED"_s},
        {u"unsupported_fields"_s, u"FAILED"_s},
        {u"expired"_s, u"EXPIRED"_s},
        {u"skipped"_s, u"SKIPPED"_s},
        {u"non_english"_s, u"SKIPPED"_s},
        {u"cancelled"_s, u"SKIPPED"_s},
    };
    return table;
}

} // namespace

const QStringList& submittedStatusList()
{
    static const QStringList statuses{u"submitted"_s, u"confirmed"_s, u"submitted_unconfirmed"_s};
    return statuses;
}

const QSet<QString>& submittedStatuses()
{
    static const QSet<QString> statuses(submittedStatusList().cbegin(),
                                        submittedStatusList().cend());
    return statuses;
}

bool isSubmitted(const QString& status)
{
    return submittedStatuses().contains(status);
}

std::optional<QString> outcomeBadge(const QString& status)
{
    const auto it = badges().constFind(status);
    if (it == badges().cend())
        return std::nullopt;
    return *it;
}

bool endsApply(const QString& status)
{
    return isSubmitted(status) || badges().contains(status);
}

const QHash<QString, QString>& stepLabels()
{
    static const QHash<QString, QString> labels{
        {u"authenticating"_s, u"Signing in..."_s},
        {u"discovering_fields"_s, u"Reading form..."_s},
        {u"mapping_fields"_s, u"Mapping info..."_s},
        {u"filling_form"_s, u"Filling form..."_s},
        {u"uploading_resume"_s, u"Uploading resume..."_s},
        {u"answering_questions"_s, u"Answering questions..."_s},
        {u"submitting"_s, u"Submitting..."_s},
    };
    return labels;
}

const QStringList& trackerTerminalStatuses()
{
    static const QStringList statuses = [] {
        QStringList ended = badges().keys();
        ended.sort(); // a fixed order, whatever the hashing
        return submittedStatusList() + ended + QStringList{u"applied"_s, u"OK"_s};
    }();
    return statuses;
}

} // namespace quorvane::applyvocabulary
