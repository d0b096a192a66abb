#include "platform/AppEvents.h"

namespace quorvane {

AppEvents::AppEvents(QObject* parent) : QObject(parent)
{
    // Connected before anyone else can be, so that observers already read the new state.
    connect(this, &AppEvents::popoverDidShow, this, [this] { m_popoverShown = true; });
    connect(this, &AppEvents::popoverDidClose, this, [this] { m_popoverShown = false; });
}

AppEvents& AppEvents::shared()
{
    static AppEvents events;
    return events;
}

} // namespace quorvane
