#pragma once

#include <QObject>
#include <QString>

namespace quorvane {

class AuthService;
class KeychainHelper;
class Preferences;

// What the user is told when the keyring cannot keep the sign-in. While signed in on a store
// that refused, `shown` is true and the popover shows `text`, and a mark in the preferences
// says so. The next run that starts signed out with the mark set puts signedOutReason() on the
// sign-in screen (as the session's error text). From the end of the restore on, the mark
// follows `shown`.
class KeyringNotice : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)
    Q_PROPERTY(QString text READ text CONSTANT)
public:
    static inline const QString sessionNotKeptKey =
        QStringLiteral("quorvane.keychain.sessionNotKept");

    static QString noticeText();
    static QString signedOutReason();

    KeyringNotice(KeychainHelper& keychain, AuthService& auth, Preferences& preferences,
                  QObject* parent = nullptr);

    bool isShown() const { return m_shown; }
    QString text() const { return noticeText(); }

signals:
    void shownChanged();

private:
    void update();
    void onLoadingChanged();

    KeychainHelper& m_keychain;
    AuthService& m_auth;
    Preferences& m_preferences;
    bool m_shown = false;
    bool m_restoreSeen = false;
};

} // namespace quorvane
