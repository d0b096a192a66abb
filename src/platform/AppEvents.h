#pragma once

#include <QJsonObject>
#include <QObject>

namespace quorvane {

// The app's event hub: the shell and the WebSocket client post here, the view models observe.
// Observers connect with themselves as context so that a destroyed observer is disconnected.
class AppEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The process-wide hub wired in main; tests make their own.
    static AppEvents& shared();

signals:
    void popoverDidShow();
    void popoverDidClose();
    void notificationTapped();
    void wsNotificationReceived(const QJsonObject& data);
    void wsReconnected();
};

} // namespace quorvane
