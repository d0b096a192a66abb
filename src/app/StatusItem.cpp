#include "app/StatusItem.h"

#include <QIcon>
#include <QSystemTrayIcon>

namespace quorvane {

TrayStatusItem::TrayStatusItem(QObject* parent) : StatusItem(parent)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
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

QRect TrayStatusItem::buttonGeometry() const
{
    return m_tray ? m_tray->geometry() : QRect();
}

} // namespace quorvane
