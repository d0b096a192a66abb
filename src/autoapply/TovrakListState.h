#pragma once

// The auto-apply tab's list: the applications of the selected stage, at most `historyShown` of
// them, as a proxy of ApplicationListModel (same roles).
//
//   auto* state = model->createListState(view);   // ten rows, no filter
//   state->selectFilter(int(PipelineBucket::offer));
//   state->showMoreIfNeeded(7);                   // a row near the end came on screen

#include "autoapply/ApplicationListModel.h"
#include "autoapply/PipelineBucket.h"

#include <QSortFilterProxyModel>

#include <optional>
#include <vector>

namespace quorvane {

class UrlOpener;

// The tab's view-local list state (a new one per tab view: ten rows, no filter): the
// applications of the selected stage, at most `historyShown` of them.
class TovrakListState : public QSortFilterProxyModel {
    Q_OBJECT
    // The selected stage as a PipelineBucket integer; -1: none.
    Q_PROPERTY(int filter READ filterValue NOTIFY filterChanged)
    Q_PROPERTY(bool hasFilter READ hasFilter NOTIFY filterChanged)
    Q_PROPERTY(QString filterChipText READ filterChipText NOTIFY filterChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY filterChanged)
    Q_PROPERTY(int historyShown READ historyShown NOTIFY historyShownChanged)
    // Applications of the selected stage (all rows shown or not).
    Q_PROPERTY(int matchingCount READ matchingCount NOTIFY countsChanged)
    // Rows listed: min(historyShown, matchingCount).
    Q_PROPERTY(int shownCount READ shownCount NOTIFY countsChanged)
public:
    TovrakListState(ApplicationListModel& source, UrlOpener& opener, QObject* parent = nullptr);

    std::optional<PipelineBucket> filter() const { return m_filter; }
    int filterValue() const { return m_filter ? int(*m_filter) : -1; }
    bool hasFilter() const { return m_filter.has_value(); }
    QString filterChipText() const;
    QString emptyText() const;
    int historyShown() const { return m_historyShown; }
    int matchingCount() const { return int(m_matching.size()); }
    int shownCount() const { return std::min(m_historyShown, matchingCount()); }

    // A second tap on the selected stage clears the filter; every change shows ten rows again.
    Q_INVOKABLE void selectFilter(int bucket);
    Q_INVOKABLE void clearFilter();
    // A listed row (0-based among the rows shown) came on screen: the last three shown rows
    // show ten more.
    Q_INVOKABLE void showMoreIfNeeded(int index);
    // Opens the job page of the listed row in the browser (http/https only); nothing otherwise.
    Q_INVOKABLE void openJobURL(int row);

signals:
    void filterChanged();
    void historyShownChanged();
    void countsChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void recompute() const;
    void refilter();

    ApplicationListModel& m_source;
    UrlOpener& m_opener;
    std::optional<PipelineBucket> m_filter;
    int m_historyShown = 10;
    // Computed from the source before the proxy re-filters: source rows of the stage, and
    // whether each source row is listed.
    mutable bool m_dirty = true;
    mutable std::vector<int> m_matching;
    mutable std::vector<bool> m_listed;
    int m_lastMatching = 0;
    int m_lastShown = 0;
};

} // namespace quorvane
