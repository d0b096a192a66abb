#pragma once

#include <QJsonObject>
#include <QObject>

namespace quorvane {

// The app's event hub: the shell and the WebSocket client post here, the view models observe.
// Observers connect with themselves as context so that a destroyed observer is disconnected.
class AppEvents : public QObject {
    Q_OBJECT
public:
    explicit AppEvents(QObject* parent = nullptr);

    // The process-wide hub wired in main; tests make their own.
    static AppEvents& shared();

    // Whether the popover is on screen, as the last popoverDidShow or popoverDidClose said;
    // false before the first. Up to date for every observer of those signals.
    bool isPopoverShown() const { return m_popoverShown; }

signals:
    void popoverDidShow();
    void popoverDidClose();
    void notificationTapped();
    void wsNotificationReceived(const QJsonObject& data);
    void wsReconnected();

private:
    bool m_popoverShown = false;
};

} // namespace quorvane
