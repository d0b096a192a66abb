#include "app/StatusItem.h"

#include <QGuiApplication>
#include <QIcon>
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
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    emit clicked();
            });
    m_tray->show();
}

TrayStatusItem::~TrayStatusItem() = default;

bool TrayStatusItem::hasButton() const
{
    return m_tray && QSystemTrayIcon::isSystemTrayAvailable();
}

QRect TrayStatusItem::buttonGeometry() const
{
    return m_tray ? m_tray->geometry() : QRect();
}

} // namespace quorvane
