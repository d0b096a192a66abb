#include "app/StatusItem.h"

#include "app/Theme.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace quorvane {

TrayStatusItem::TrayStatusItem(QObject* parent) : StatusItem(parent)
{
    // Only an X11 tray (XEmbed) takes an icon made before it came up; elsewhere Qt settles on
    // the tray once, when the icon is made.
    if (!QSystemTrayIcon::isSystemTrayAvailable() &&
        QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QIcon icon(QStringLiteral(":/quorvane/icons/TrayIcon.svg"));
    icon.setIsMask(true);
    m_tray = std::make_unique<QSystemTrayIcon>(icon);
    m_tray->setToolTip(QStringLiteral("Quorvane"));

    // Where the tray draws the menu itself (XEmbed), it is in the app's font and palette; a
    // StatusNotifierItem panel draws it in its own style.
    m_menu = std::make_unique<QMenu>();
    m_menu->setFont(Font::inter(11, FontWeight::regular));
    m_menu->setStyleSheet(QStringLiteral(
        "QMenu { background: #ffffff; color: #1d161d; border: 1px solid #d1d6d3; padding: 4px; }"
        "QMenu::item { padding: 5px 16px; border-radius: 4px; }"
        "QMenu::item:selected { background: #e8f4ed; color: #1d161d; }"
        "QMenu::separator { height: 1px; background: #d1d6d3; margin: 4px 6px; }"));
    QAction* open = m_menu->addAction(QStringLiteral("Open Quorvane"));
    open->setObjectName(QStringLiteral("openAction"));
    connect(open, &QAction::triggered, this, &StatusItem::openRequested);
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(QStringLiteral("Quit Quorvane"));
    quit->setObjectName(QStringLiteral("quitAction"));
    connect(quit, &QAction::triggered, this, &StatusItem::quitRequested);
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    emit clicked();
            });
    m_tray->show();
}

TrayStatusItem::~TrayStatusItem()
{
    // The icon lets go of its menu before the menu goes.
    m_tray.reset();
}

bool TrayStatusItem::hasButton() const
{
    return m_tray && QSystemTrayIcon::isSystemTrayAvailable();
}

QRect TrayStatusItem::buttonGeometry() const
{
    return m_tray ? m_tray->geometry() : QRect();
}

} // namespace quorvane
