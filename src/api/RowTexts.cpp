#include "api/RowTexts.h"

#include "platform/Graphemes.h"

#include <QLocale>
#include <QStringBuilder>

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

QString relativeAge(const QDateTime& since, const QDateTime& now)
{
    // Integer division truncates toward zero, so anything less than a minute in the future or
    // the past reads as "now".
    const qint64 seconds = since.msecsTo(now) / 1000;
    if (seconds < 60)
        return u"now"_s;
    if (seconds < 3600)
        return QString::number(seconds / 60) % u'm';
    if (seconds < 86400)
        return QString::number(seconds / 3600) % u'h';
    if (seconds < 604800)
        return QString::number(seconds / 86400) % u'd';
    return QLocale().toString(since.toLocalTime(), u"MMM d"_s);
}

QString companyInitial(const QString& company)
{
    return firstGraphemes(company, 1).toUpper();
}

} // namespace quorvane
