#include "feed/JobListModel.h"

#include "feed/ViewIds.h"

#include <QVariantList>

#include <algorithm>

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

namespace {

QString stateName(JobState state)
{
    switch (state) {
    case JobState::unread:
        return u"unread"_s;
    case JobState::active:
        return u"active"_s;
    case JobState::old:
        return u"old"_s;
    }
    return u"unread"_s;
}

} // namespace

JobListModel::JobListModel(DerivedData derived, QObject* parent)
    : QAbstractListModel(parent), m_derived(std::move(derived))
{
}

int JobListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant JobListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Job& job = m_jobs.at(index.row());
    switch (role) {
    // Ids go to the views as text (see ViewIds.h).
    case JobIdRole:
        return viewIdText(job.id);
    case TitleRole:
    case Qt::DisplayRole:
        return job.title;
    case CompanyRole:
        return job.company;
    case LocationRole:
        return job.location;
    case SalaryRole:
        return job.salary;
    case UrlRole:
        return job.url;
    case LogoRole:
        return job.logo;
    case JobStateRole:
        return stateName(job.state);
    case IsNotInterestedRole:
        return job.isNotInterested;
    case IsApplySupportedRole:
        return job.isApplySupported;
    case IsAppliedRole:
        return job.isApplied;
    case CreatedAtRole:
        return job.createdAt;
    case ScrapedAtRole:
        return job.scrapedAt;
    case NotificationIdRole:
        return job.notificationId ? viewIdText(*job.notificationId) : QString();
    case SkillsRole:
        return job.skills;
    case SkillCountRole:
        return job.skillCount;
    default:
        break;
    }
    if (role >= ShownNotInterestedRole && role <= ApplicationRole && m_derived)
        return m_derived(job, role);
    return {};
}

QHash<int, QByteArray> JobListModel::roleNames() const
{
    return {
        {JobIdRole, "jobId"},
        {TitleRole, "title"},
        {CompanyRole, "company"},
        {LocationRole, "location"},
        {SalaryRole, "salary"},
        {UrlRole, "url"},
        {LogoRole, "logo"},
        {JobStateRole, "jobState"},
        {IsNotInterestedRole, "isNotInterested"},
        {IsApplySupportedRole, "isApplySupported"},
        {IsAppliedRole, "isApplied"},
        {CreatedAtRole, "createdAt"},
        {ScrapedAtRole, "scrapedAt"},
        {NotificationIdRole, "notificationId"},
        {SkillsRole, "skills"},
        {SkillCountRole, "skillCount"},
        {ShownNotInterestedRole, "shownNotInterested"},
        {ApplyStatusRole, "applyStatus"},
        {ApplyStepRole, "applyStep"},
        {ApplyStepLabelRole, "applyStepLabel"},
        {ApplyOutcomeBadgeRole, "applyOutcomeBadge"},
        {AppliedRole, "applied"},
        {ApplyNoteRole, "applyNote"},
        {HasApplicationRole, "hasApplication"},
        {ApplicationRole, "application"},
    };
}

std::optional<int> JobListModel::rowOf(qint64 jobId) const
{
    const auto it = m_rowById.constFind(jobId);
    if (it == m_rowById.cend())
        return std::nullopt;
    return *it;
}

const Job* JobListModel::find(qint64 jobId) const
{
    const std::optional<int> row = rowOf(jobId);
    return row ? &m_jobs.at(*row) : nullptr;
}

void JobListModel::rebuildIndex()
{
    m_rowById.clear();
    m_rowById.reserve(m_jobs.size());
    for (int row = 0; row < count(); ++row)
        m_rowById.insert(m_jobs.at(row).id, row);
}

QList<int> JobListModel::changedRoles(const Job& before, const Job& after)
{
    QList<int> roles;
    auto check = [&roles](bool differs, std::initializer_list<int> changed) {
        if (differs)
            roles.append(changed);
    };
    check(before.title != after.title, {TitleRole, Qt::DisplayRole});
    check(before.company != after.company, {CompanyRole});
    check(before.location != after.location, {LocationRole});
    check(before.salary != after.salary, {SalaryRole});
    check(before.url != after.url, {UrlRole});
    check(before.logo != after.logo, {LogoRole});
    check(before.state != after.state, {JobStateRole});
    // The derived roles read these flags too.
    check(before.isNotInterested != after.isNotInterested,
          {IsNotInterestedRole, ShownNotInterestedRole});
    check(before.isApplySupported != after.isApplySupported, {IsApplySupportedRole});
    check(before.isApplied != after.isApplied, {IsAppliedRole, AppliedRole});
    check(before.createdAt != after.createdAt, {CreatedAtRole});
    check(before.scrapedAt != after.scrapedAt, {ScrapedAtRole});
    check(before.notificationId != after.notificationId, {NotificationIdRole});
    check(before.skills != after.skills, {SkillsRole});
    check(before.skillCount != after.skillCount, {SkillCountRole});
    return roles;
}

void JobListModel::updateRow(int row, const std::function<void(Job&)>& change)
{
    if (row < 0 || row >= count())
        return;
    const Job before = m_jobs.at(row);
    change(m_jobs[row]);
    // The id is the row's identity; a change of it would break the index.
    m_jobs[row].id = before.id;
    const QList<int> roles = changedRoles(before, m_jobs.at(row));
    if (roles.isEmpty())
        return;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, roles);
}

void JobListModel::derivedChanged(qint64 jobId, const QList<int>& roles)
{
    const std::optional<int> row = rowOf(jobId);
    if (!row)
        return;
    const QModelIndex at = index(*row);
    emit dataChanged(at, at, roles);
}

void JobListModel::allDerivedChanged(const QList<int>& roles)
{
    if (m_jobs.isEmpty())
        return;
    emit dataChanged(index(0), index(count() - 1), roles);
}

void JobListModel::append(const QList<Job>& jobs)
{
    if (jobs.isEmpty())
        return;
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(jobs.size()) - 1);
    m_jobs.append(jobs);
    for (int row = first; row < count(); ++row)
        m_rowById.insert(m_jobs.at(row).id, row);
    endInsertRows();
    emit countChanged();
}

int JobListModel::removeIf(const std::function<bool(const Job&)>& remove)
{
    int removed = 0;
    // From the end, one run of neighbouring rows at a time, so that each removal leaves the
    // rows still to be checked where they were.
    int row = count() - 1;
    while (row >= 0) {
        if (!remove(m_jobs.at(row))) {
            --row;
            continue;
        }
        const int last = row;
        while (row - 1 >= 0 && remove(m_jobs.at(row - 1)))
            --row;
        beginRemoveRows({}, row, last);
        m_jobs.remove(row, last - row + 1);
        endRemoveRows();
        removed += last - row + 1;
        --row;
    }
    if (removed > 0) {
        rebuildIndex();
        emit countChanged();
    }
    return removed;
}

void JobListModel::mergeSorted(QList<Job> incoming,
                               const std::function<bool(const Job&, const Job&)>& before)
{
    // First the held rows into order, by moves (none when they are in order already, which is
    // the usual case: a refresh into a list that earlier refreshes kept sorted).
    bool moved = false;
    QList<Job> sorted;
    if (!std::is_sorted(m_jobs.cbegin(), m_jobs.cend(), before)) {
        sorted = m_jobs;
        std::stable_sort(sorted.begin(), sorted.end(), before);
    }
    for (int target = 0; target < sorted.size(); ++target) {
        if (m_jobs.at(target).id == sorted.at(target).id)
            continue;
        int from = target + 1;
        while (from < count() && m_jobs.at(from).id != sorted.at(target).id)
            ++from;
        if (from >= count())
            continue;
        beginMoveRows({}, from, from, {}, target);
        m_jobs.move(from, target);
        endMoveRows();
        moved = true;
    }
    if (moved)
        rebuildIndex();

    // Then the new jobs, each run of them that lands between the same two held rows at once.
    std::stable_sort(incoming.begin(), incoming.end(), before);
    if (incoming.isEmpty())
        return;
    int row = 0;
    qsizetype next = 0;
    while (next < incoming.size()) {
        // Held rows that go before the next new job (a held job wins a tie, as the stable sort
        // of held followed by new would have it).
        while (row < count() && !before(incoming.at(next), m_jobs.at(row)))
            ++row;
        qsizetype end = next + 1;
        while (end < incoming.size() &&
               (row >= count() || before(incoming.at(end), m_jobs.at(row))))
            ++end;
        const int runLength = static_cast<int>(end - next);
        beginInsertRows({}, row, row + runLength - 1);
        m_jobs.insert(row, runLength, Job{});
        std::copy(incoming.cbegin() + next, incoming.cbegin() + end, m_jobs.begin() + row);
        endInsertRows();
        row += runLength;
        next = end;
    }
    rebuildIndex();
    emit countChanged();
}

void JobListModel::replaceAll(QList<Job> jobs)
{
    // The common first page after a Retry or a fresh load: the same jobs in the same places.
    // Rows that keep their id and place change in place; the tail is cut or grown; everything
    // else goes and comes back in one run. Without any rows this is a plain insert.
    const int keep = static_cast<int>(std::min(m_jobs.size(), jobs.size()));
    int same = 0;
    while (same < keep && m_jobs.at(same).id == jobs.at(same).id)
        ++same;

    for (int row = 0; row < same; ++row) {
        Job next = jobs.at(row);
        updateRow(row, [&next](Job& job) { job = next; });
    }
    if (same < count()) {
        beginRemoveRows({}, same, count() - 1);
        m_jobs.remove(same, count() - same);
        endRemoveRows();
    }
    if (same < jobs.size()) {
        beginInsertRows({}, same, static_cast<int>(jobs.size()) - 1);
        m_jobs.append(jobs.mid(same));
        endInsertRows();
    }
    rebuildIndex();
    emit countChanged();
}

} // namespace quorvane
