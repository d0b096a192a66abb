#include "platform/WakeEvents.h"

#include "platform/Logging.h"

namespace quorvane {

WakeEvents::WakeEvents(QDBusConnection systemBus, QObject* parent) : QObject(parent)
{
    if (!systemBus.isConnected() ||
        !systemBus.connect(loginService, loginPath, loginManager, QStringLiteral("PrepareForSleep"),
                           this, SLOT(onPrepareForSleep(bool))))
        qCInfo(lcApp) << "[APP] No system bus: a resume from sleep goes unnoticed";
}

bool WakeEvents::watchNetwork()
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return false;
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information)
        return false;
    m_reachability = information->reachability();
    QObject::connect(information, &QNetworkInformation::reachabilityChanged, this,
                     &WakeEvents::takeReachability);
    return true;
}

void WakeEvents::takeReachability(QNetworkInformation::Reachability reachability)
{
    using Reachability = QNetworkInformation::Reachability;
    const Reachability before = m_reachability;
    m_reachability = reachability;
    // Unknown to online is the backend finding its feet, not a network that came back.
    if (reachability == Reachability::Online && before != Reachability::Online &&
        before != Reachability::Unknown)
        emit networkReturned();
}

void WakeEvents::onPrepareForSleep(bool start)
{
    // True as the system goes to sleep, false once it is back.
    if (!start)
        emit resumed();
}

} // namespace quorvane
