#include "autoapply/TovrakState.h"

#include "platform/Preferences.h"

namespace quorvane {

namespace {
TovrakState* g_shared = nullptr;
}

TovrakState::TovrakState(Preferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences),
      m_enabled(preferences.boolValue(QString::fromLatin1(enabledKey), false))
{
}

TovrakState* TovrakState::shared()
{
    return g_shared;
}

void TovrakState::setShared(TovrakState* state)
{
    g_shared = state;
}

void TovrakState::setEnabled(bool enabled)
{
    const bool changed = enabled != m_enabled;
    m_enabled = enabled;
    m_preferences.setBool(QString::fromLatin1(enabledKey), enabled);
    if (changed)
        emit enabledChanged();
}

void TovrakState::setIsToggling(bool toggling)
{
    if (toggling == m_isToggling)
        return;
    m_isToggling = toggling;
    emit isTogglingChanged();
}

} // namespace quorvane
