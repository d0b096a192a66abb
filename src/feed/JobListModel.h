#pragma once

// The feed's jobs as the list view sees them. It changes only by rows (insert, remove, move and
// dataChanged of the roles that changed), never by a reset after the first fill, so a refresh
// keeps the list's scroll position and its delegates. The role names are listed in
// NotificationViewModel.h.

#include "api/Job.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <functional>
#include <optional>

namespace quorvane {

class NotificationViewModel;

class JobListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        JobIdRole = Qt::UserRole + 1,
        TitleRole,
        CompanyRole,
        LocationRole,
        SalaryRole,
        UrlRole,
        LogoRole,
        JobStateRole,
        IsNotInterestedRole,
        IsApplySupportedRole,
        IsAppliedRole,
        CreatedAtRole,
        ScrapedAtRole,
        NotificationIdRole,
        SkillsRole,
        SkillCountRole,
        // Derived from the view model's state, not from the job alone.
        ShownNotInterestedRole,
        ApplyStatusRole,
        ApplyStepRole,
        ApplyStepLabelRole,
        ApplyOutcomeBadgeRole,
        AppliedRole,
        ApplyNoteRole,
        HasApplicationRole,
        ApplicationRole,
    };

    // `derived` answers the derived roles; it belongs to the owning view model.
    using DerivedData = std::function<QVariant(const Job&, int role)>;
    explicit JobListModel(DerivedData derived, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_jobs.size()); }
    const QList<Job>& jobs() const { return m_jobs; }
    // Row of the job with that id, if held (ids are unique in the list).
    std::optional<int> rowOf(qint64 jobId) const;
    const Job* find(qint64 jobId) const;

    // --- Row-level edits (the view model's only ways to change the list)
    // Replaces the whole list: rows that stay (same id, same place) are updated in place; the
    // rest is removed and inserted in runs. Used by the first page.
    void replaceAll(QList<Job> jobs);
    void append(const QList<Job>& jobs);
    // Removes the rows for which `remove` holds, in runs; returns how many went.
    int removeIf(const std::function<bool(const Job&)>& remove);
    // Brings the held rows into `order` (a permutation of the held ids) by moves, then inserts
    // `incoming` (already sorted) where `before(a, b)` places them.
    void mergeSorted(QList<Job> incoming,
                     const std::function<bool(const Job&, const Job&)>& before);
    // Changes one row in place and emits dataChanged for the roles that differ.
    void updateRow(int row, const std::function<void(Job&)>& change);
    // The derived roles of that job's row changed.
    void derivedChanged(qint64 jobId, const QList<int>& roles);
    void allDerivedChanged(const QList<int>& roles);

signals:
    void countChanged();

private:
    void rebuildIndex();
    static QList<int> changedRoles(const Job& before, const Job& after);

    DerivedData m_derived;
    QList<Job> m_jobs;
    QHash<qint64, int> m_rowById;
};

} // namespace quorvane
