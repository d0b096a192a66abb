#include "platform/AppEvents.h"

namespace quorvane {

AppEvents& AppEvents::shared()
{
    static AppEvents events;
    return events;
}

} // namespace quorvane
