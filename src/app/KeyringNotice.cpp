#include "app/KeyringNotice.h"

#include "platform/Preferences.h"
#include "session/AuthService.h"
#include "session/KeychainHelper.h"

namespace quorvane {

QString KeyringNotice::noticeText()
{
    return QStringLiteral("Your sign-in can't be kept on this computer until a keyring (GNOME "
                          "Keyring or KWallet) is available. You're signed in until Quorvane "
                          "quits.");
}

QString KeyringNotice::signedOutReason()
{
    return QStringLiteral("You were signed out because no keyring was available to keep your "
                          "sign-in. Set up or unlock a keyring (GNOME Keyring or KWallet) to "
                          "stay signed in.");
}

QString KeyringNotice::lockedReason()
{
    return QStringLiteral("Your keyring is locked, so your saved sign-in couldn't be read. It "
                          "comes back when you unlock the keyring (GNOME Keyring or KWallet) and "
                          "start Quorvane again.");
}

QString KeyringNotice::missingReason()
{
    return QStringLiteral("No keyring is running, so your saved sign-in couldn't be read. It "
                          "comes back when a keyring (GNOME Keyring or KWallet) is running and "
                          "unlocked, and you start Quorvane again.");
}

KeyringNotice::KeyringNotice(KeychainHelper& keychain, AuthService& auth, Preferences& preferences,
                             QObject* parent)
    : QObject(parent), m_keychain(keychain), m_auth(auth), m_preferences(preferences)
{
    connect(&keychain, &KeychainHelper::storeUnavailable, this, &KeyringNotice::update);
    connect(&auth, &AuthService::isAuthenticatedChanged, this, &KeyringNotice::update);
    connect(&auth, &AuthService::isLoadingChanged, this, &KeyringNotice::onLoadingChanged);
    onLoadingChanged();
}

void KeyringNotice::onLoadingChanged()
{
    if (m_restoreSeen || m_auth.isLoading())
        return;
    m_restoreSeen = true;
    // The restore has ended. A store that could not be read is the reason itself, and stays
    // true for the run: the store is not asked again.
    switch (m_keychain.storeState()) {
    case KeychainHelper::StoreState::Locked:
        m_signInReason = lockedReason();
        break;
    case KeychainHelper::StoreState::Missing:
        m_signInReason = missingReason();
        break;
    case KeychainHelper::StoreState::Available:
        break;
    }
    if (!m_signInReason.isEmpty()) {
        emit signInReasonChanged();
    } else if (m_preferences.boolValue(sessionNotKeptKey) && !m_auth.isAuthenticated() &&
               m_auth.error().isEmpty()) {
        // Say why an earlier sign-in is gone, unless the session has a message of its own (a
        // forced sign-out).
        m_auth.setError(signedOutReason());
    }
    update();
}

void KeyringNotice::update()
{
    const bool signedIn = m_auth.isAuthenticated();
    const bool shown = signedIn && !m_keychain.isStoreAvailable();
    // From the end of the restore on, the mark says whether the sign-in on show is held in
    // memory only.
    if (m_restoreSeen) {
        if (shown)
            m_preferences.setBool(sessionNotKeptKey, true);
        else if (m_preferences.contains(sessionNotKeptKey))
            m_preferences.remove(sessionNotKeptKey);
    }
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

} // namespace quorvane
