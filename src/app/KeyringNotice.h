#pragma once

#include <QObject>
#include <QString>

namespace quorvane {

class AuthService;
class KeychainHelper;
class Preferences;

// What the user is told when the keyring cannot keep the sign-in. While signed in on a store
// that refused, `shown` is true and the popover shows `text`, and a mark in the preferences
// says so. From the end of the restore on, the mark follows `shown`.
// On the sign-in screen: when the restore could not read the store (locked, or no keyring
// running), `signInReason` says which, for the rest of the run; otherwise a run that starts
// signed out with the mark set puts signedOutReason() there (as the session's error text).
class KeyringNotice : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString signInReason READ signInReason NOTIFY signInReasonChanged)
public:
    static inline const QString sessionNotKeptKey =
        QStringLiteral("quorvane.keychain.sessionNotKept");

    static QString noticeText();
    static QString signedOutReason();
    static QString lockedReason();
    static QString missingReason();

    KeyringNotice(KeychainHelper& keychain, AuthService& auth, Preferences& preferences,
                  QObject* parent = nullptr);

    bool isShown() const { return m_shown; }
    QString text() const { return noticeText(); }
    // Empty unless the store could not be read at start.
    QString signInReason() const { return m_signInReason; }

signals:
    void shownChanged();
    void signInReasonChanged();

private:
    void update();
    void onLoadingChanged();

    KeychainHelper& m_keychain;
    AuthService& m_auth;
    Preferences& m_preferences;
    QString m_signInReason;
    bool m_shown = false;
    bool m_restoreSeen = false;
};

} // namespace quorvane
