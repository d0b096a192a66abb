/*
 * Keeps the rows of an application list in step with new data. setApplications matches rows by id
 * and signals removals, updates and insertions one row at a time, falling back to a model reset
 * when kept rows change order; appendApplications adds at the end. Display texts, colours and
 * dates are worked out in data() at each request, so refreshClockRoles only has to tell views to
 * ask again.
 */
#include "autoapply/ApplicationListModel.h"

#include "autoapply/TovrakPresentation.h"
#include "platform/Clock.h"

#include <QSet>

namespace quorvane {

ApplicationListModel::ApplicationListModel(Clock& clock, QObject* parent)
    : QAbstractListModel(parent), m_clock(clock)
{
}

void ApplicationListModel::setApplications(const QList<Application>& applications)
{
    // Compared at the end, so countChanged goes out at most once, and not at all when as many rows
    // come as go.
    const int oldCount = count();
    QSet<qint64> newIds;
    for (const Application& application : applications)
        newIds.insert(application.id);

    // Rows whose id is gone, from the bottom up so that the indexes stay valid.
    for (int row = int(m_applications.size()) - 1; row >= 0; --row) {
        if (newIds.contains(m_applications.at(row).id))
            continue;
        beginRemoveRows({}, row, row);
        m_applications.removeAt(row);
        endRemoveRows();
    }

    // What is left keeps its relative order unless the service reordered it.
    QList<qint64> keptOrder;
    QSet<qint64> kept;
    for (const Application& application : std::as_const(m_applications))
        kept.insert(application.id);
    // Rows 1, 2, 3 against a new list 3, 4, 1 leave rows 1, 3 but give keptOrder 3, 1, so the
    // model resets. An id held once but listed twice makes the sizes differ, which resets it too.
    for (const Application& application : applications) {
        if (kept.contains(application.id))
            keptOrder.append(application.id);
    }
    bool sameOrder = keptOrder.size() == m_applications.size();
    // The size check above keeps at(i) within both lists.
    for (qsizetype i = 0; sameOrder && i < keptOrder.size(); ++i)
        sameOrder = keptOrder.at(i) == m_applications.at(i).id;
    if (!sameOrder) {
        beginResetModel();
        m_applications = applications;
        endResetModel();
        if (count() != oldCount)
            emit countChanged();
        return;
    }

    // Walk the new list: update kept rows in place, insert new ones where they belong.
    for (int row = 0; row < applications.size(); ++row) {
        const Application& application = applications.at(row);
        // Rows above this one already match the new list, and the kept rows from here on follow
        // its order, so a different id here means a new application. Rows 2, 3 against 4, 2, 3
        // insert 4 at row 0, then find 2 and 3 at rows 1 and 2.
        if (row < m_applications.size() && m_applications.at(row).id == application.id) {
            // An unchanged row sends no signal, so views do not refresh it.
            if (!(m_applications.at(row) == application)) {
                m_applications[row] = application;
                emit dataChanged(index(row), index(row));
            }
            continue;
        }
        beginInsertRows({}, row, row);
        m_applications.insert(row, application);
        endInsertRows();
    }
    if (count() != oldCount)
        emit countChanged();
}

void ApplicationListModel::appendApplications(const QList<Application>& applications)
{
    if (applications.isEmpty())
        return;
    // The last row is inclusive: 5 applications after 20 take rows 20 to 24. An empty list would
    // put the last row before the first, hence the early return.
    beginInsertRows({}, count(), count() + int(applications.size()) - 1);
    m_applications += applications;
    endInsertRows();
    emit countChanged();
}

void ApplicationListModel::refreshClockRoles()
{
    // With no rows, index(0) would be invalid.
    if (m_applications.isEmpty())
        return;
    emit dataChanged(index(0), index(count() - 1), {RelativeDateRole});
}

int ApplicationListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a row has no children of its own.
    return parent.isValid() ? 0 : count();
}

QVariant ApplicationListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Application& a = m_applications.at(index.row());
    switch (role) {
    case ApplicationIdRole:
        // As text: a QML number holds integers exactly only up to 2^53.
        return QString::number(a.id);

    case JobTitleRole:
        return a.jobTitle;
    case CompanyNameRole:
        return a.companyName;
    case Qt::DisplayRole:
    case TitleLineRole:
        return applicationTitleLine(a);
    case DetailTextRole:
        return applicationDetailText(a);
    case LogoUrlRole:
        // A missing address becomes an empty string, so QML gets a string either way.
        return a.companyLogoUrl.value_or(QString());
    case LogoInitialRole:
        return companyInitial(a.companyName);
    case JobUrlRole:
        return a.jobUrl.value_or(QString());
    case StatusLabelRole:
        return statusPillLabelAndColor(a).label;
    case StatusForegroundRole:
        return statusPillLabelAndColor(a).foreground;
    case StatusBackgroundRole:
        return statusPillLabelAndColor(a).background;
    case RelativeDateRole:
        return relativeShortDate(a, m_clock.now());
    case BucketRole:
        return int(pipelineBucket(a));
    default:
        return {};
    }
}

QHash<int, QByteArray> ApplicationListModel::roleNames() const
{
    return {
        {ApplicationIdRole, "applicationId"},
        {JobTitleRole, "jobTitle"},
        {CompanyNameRole, "companyName"},
        {TitleLineRole, "titleLine"},
        {DetailTextRole, "detailText"},
        {LogoUrlRole, "logoUrl"},
        {LogoInitialRole, "logoInitial"},
        {JobUrlRole, "jobUrl"},
        {StatusLabelRole, "statusLabel"},
        {StatusForegroundRole, "statusForeground"},
        {StatusBackgroundRole, "statusBackground"},
        {RelativeDateRole, "relativeDate"},
        {BucketRole, "bucket"},
    };
}

} // namespace quorvane
