/*
 * Limits the source rows to one stage and to the paging limit, keeping their order. Whether a row
 * is listed depends on how many matching rows come before it, so the answer is worked out for the
 * whole source in recompute() and only looked up in filterAcceptsRow(). A change of filter or
 * limit goes through refilter(), which rebuilds those results, has the proxy ask again and reports
 * changed counts.
 */
#include "autoapply/TovrakListState.h"

#include "autoapply/TovrakPresentation.h"
#include "platform/UrlOpener.h"

#include <QUrl>

namespace quorvane {

TovrakListState::TovrakListState(ApplicationListModel& source, UrlOpener& opener, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source), m_opener(opener)
{
    // Marked stale before the proxy handles a source change (connected first), re-filtered
    // after it (connected last): an insertion at the top can push the last listed row out.
    // A row's age moves with the clock alone and never decides whether it is listed, so a
    // change of that role only leaves nothing to filter again.
    const auto onlyTheAge = [](const QList<int>& roles) {
        // An exact match: an empty role list, which in Qt means that all roles may have changed,
        // still counts as a real change.
        return roles == QList<int>{ApplicationListModel::RelativeDateRole};
    };
    const auto markDirty = [this] { m_dirty = true; };
    connect(&source, &QAbstractItemModel::rowsInserted, this, markDirty);
    connect(&source, &QAbstractItemModel::rowsRemoved, this, markDirty);
    connect(&source, &QAbstractItemModel::dataChanged, this,
            [this, onlyTheAge](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (!onlyTheAge(roles))
                    m_dirty = true;
            });
    connect(&source, &QAbstractItemModel::modelReset, this, markDirty);
    connect(&source, &QAbstractItemModel::layoutChanged, this, markDirty);
    // The proxy connects its own handlers to the source here. Direct connections run in the order
    // they were made, which places these between the two groups.
    setSourceModel(&source);
    const auto after = [this] { refilter(); };
    connect(&source, &QAbstractItemModel::rowsInserted, this, after);
    connect(&source, &QAbstractItemModel::rowsRemoved, this, after);
    connect(&source, &QAbstractItemModel::dataChanged, this,
            [this, onlyTheAge](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (!onlyTheAge(roles))
                    refilter();
            });
    connect(&source, &QAbstractItemModel::modelReset, this, after);
    refilter();
}

QString TovrakListState::filterChipText() const
{
    return m_filter ? quorvane::filterChipText(*m_filter) : QString();
}

QString TovrakListState::emptyText() const
{
    return emptyListText(m_filter);
}

// Const with mutable results because filterAcceptsRow() is const and may be the first to need
// them. With a limit of 10 and 12 matching rows, m_matching holds all 12 and m_listed marks the
// first 10.
void TovrakListState::recompute() const
{
    if (!m_dirty)
        return;
    m_dirty = false;
    const QList<Application>& all = m_source.applications();
    m_matching.clear();
    m_listed.assign(std::size_t(all.size()), false);
    for (int row = 0; row < all.size(); ++row) {
        if (m_filter && pipelineBucket(all.at(row)) != *m_filter)
            continue;
        // Tested before the row is added, so the size is the number of matching rows above this
        // one.
        if (int(m_matching.size()) < m_historyShown)
            m_listed[std::size_t(row)] = true;
        m_matching.push_back(row);
    }
}

bool TovrakListState::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    recompute();
    return sourceRow >= 0 && std::size_t(sourceRow) < m_listed.size() &&
           m_listed[std::size_t(sourceRow)];
}

void TovrakListState::refilter()
{
    m_dirty = true;
    recompute();
    invalidateRowsFilter();
    // The last counts are stored before the signal, so a slot that leads back here compares
    // against current values.
    if (matchingCount() != m_lastMatching || shownCount() != m_lastShown) {
        m_lastMatching = matchingCount();
        m_lastShown = shownCount();
        emit countsChanged();
    }
}

void TovrakListState::selectFilter(int bucket)
{
    const std::optional<PipelineBucket> chosen = pipelineBucketFromInt(bucket);
    if (!chosen)
        return;
    m_filter = (m_filter == chosen) ? std::nullopt : chosen;
    // The limit is reset before refilter(), so the new stage is listed with its first ten rows in
    // one step. The signals come last, when filter, limit and rows agree.
    m_historyShown = 10;
    refilter();
    emit filterChanged();
    emit historyShownChanged();
}

void TovrakListState::clearFilter()
{
    m_filter.reset();
    m_historyShown = 10;
    refilter();
    emit filterChanged();
    emit historyShownChanged();
}

void TovrakListState::showMoreIfNeeded(int index)
{
    // The same limit comes back when there is nothing to add, so ordinary scrolling neither
    // filters again nor emits.
    const int next = historyShownAfterRowAppeared(m_historyShown, matchingCount(), index);
    if (next == m_historyShown)
        return;
    m_historyShown = next;
    refilter();
    emit historyShownChanged();
}

void TovrakListState::openJobURL(int row)
{
    // Under a filter, listed row 0 may be source row 5, hence the mapping. A row outside the list
    // gives an invalid index, which stays invalid when mapped and ends the call.
    const QModelIndex source = mapToSource(index(row, 0));
    if (!source.isValid())
        return;
    const std::optional<QString>& text = m_source.applications().at(source.row()).jobUrl;
    if (!text)
        return;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return;
    m_opener.open(url);
}

} // namespace quorvane
