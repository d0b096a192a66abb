#pragma once

// The auto-apply applications as a list model for the tab (TovrakListState filters and pages
// it for the view).
//
// Roles (TovrakListState passes them through):
//   applicationId (decimal text: never narrowed), jobTitle, companyName, titleLine ("title |
//   company"), detailText (salary or "Auto-applied"), logoUrl ("" when none), logoInitial, jobUrl
//   ("" when none), statusLabel, statusForeground, statusBackground (colours), relativeDate ("now",
//   "5m", "Mar 4"), bucket (PipelineBucket as an integer)

#include "api/Application.h"
#include "autoapply/PipelineBucket.h"

#include <QAbstractListModel>
#include <QList>

namespace quorvane {

class Clock;

class ApplicationListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        ApplicationIdRole = Qt::UserRole + 1,
        JobTitleRole,
        CompanyNameRole,
        TitleLineRole,
        DetailTextRole,
        LogoUrlRole,
        LogoInitialRole,
        JobUrlRole,
        StatusLabelRole,
        StatusForegroundRole,
        StatusBackgroundRole,
        RelativeDateRole,
        BucketRole,
    };

    // `clock` dates the rows' relative dates; it outlives the model.
    explicit ApplicationListModel(Clock& clock, QObject* parent = nullptr);

    const QList<Application>& applications() const { return m_applications; }
    // Row-level changes: rows that keep their id are updated in place, others removed or
    // inserted; only a change of order resets the model.
    void setApplications(const QList<Application>& applications);
    // Adds rows after the last one, in one insertion; none of their ids may be held already.
    void appendApplications(const QList<Application>& applications);
    int count() const { return int(m_applications.size()); }
    // Tells the views that the roles read from the clock (relativeDate) may read otherwise now.
    void refreshClockRoles();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    Clock& m_clock;
    QList<Application> m_applications;
};

} // namespace quorvane
