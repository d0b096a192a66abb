#pragma once

#include <QObject>
#include <QRect>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace quorvane {

// The status item: a button in the desktop's tray. A click on it asks for the popover; its
// context menu (right click) offers "Open Quorvane" and "Quit Quorvane".
class StatusItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop has a tray to show the button in.
    virtual bool hasButton() const = 0;
    // The button's place on screen; empty when the tray does not say.
    virtual QRect buttonGeometry() const = 0;

signals:
    void clicked();
    void openRequested();
    void quitRequested();
};

// The status item as a QSystemTrayIcon with our monochrome "TrayIcon" image, marked as a mask
// so that desktops that tint symbolic icons draw it in the panel's own colour. Trays that speak
// StatusNotifierItem do not report the icon's geometry; the popover then opens at the cursor.
// On X11 the icon is made even when no tray is there yet: a session that starts us at login may
// bring up its panel a moment later, and the icon then appears in it.
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
public:
    explicit TrayStatusItem(QObject* parent = nullptr);
    ~TrayStatusItem() override;

    // Whether the desktop shows a tray now.
    bool hasButton() const override;
    QRect buttonGeometry() const override;

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

} // namespace quorvane
