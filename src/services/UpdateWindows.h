#pragma once

// The update checker's standard windows, in QML: one window at a time, chosen by the checker's
// state ("Checking for updates..." and "You're up to date" only for a check the user started).
// Closing a window from its title bar answers it as its gentlest button would: the checking
// window cancels, the update window reminds later, the others are dismissed.
//
// The views read the checker as the context property `updates`; they need the
// "Quorvane.Theme" module registered (registerThemeTypes()).

#include "services/UpdateBackend.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QQmlEngine;
class QQuickView;
class QQuickWindow;

namespace quorvane {

class UpdateWindows : public QObject {
    Q_OBJECT
public:
    explicit UpdateWindows(UpdateBackend& backend, QObject* parent = nullptr);
    ~UpdateWindows() override;

    // The view for a state; empty when nothing is shown.
    static QUrl viewFor(UpdateBackend::State state, bool userInitiated);

    // The window on show, or null.
    QQuickWindow* window() const;

private:
    void sync();
    void bringToFront();
    void closeWindow();
    void onUserClosed();

    UpdateBackend& m_backend;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickView> m_view;
    QUrl m_shown;
};

} // namespace quorvane
