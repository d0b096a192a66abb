#include "session/AuthErrorReporter.h"

#include "session/SessionCollaborators.h"

namespace quorvane {

bool AuthErrorReporter::send(const QVariantMap& properties)
{
    if (m_count >= maxEventsPerRun)
        return false;
    ++m_count;
    if (m_capture)
        m_capture->capture(QStringLiteral("Auth Error"), properties);
    return true;
}

} // namespace quorvane
