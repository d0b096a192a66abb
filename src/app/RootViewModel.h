#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace quorvane {

class ShellSession;
class RealtimeConnection;

// The state behind the popover's root view: which screen it shows, and the socket connect at
// the moment a sign-in completes. The view itself keeps no state.
class RootViewModel : public QObject {
    Q_OBJECT
    // "loading", "signIn" or "signedIn".
    Q_PROPERTY(QString screenName READ screenName NOTIFY screenChanged)
public:
    enum class Screen { loading, signIn, signedIn };

    RootViewModel(ShellSession& session, RealtimeConnection& socket,
                  std::function<void()> quit = {}, QObject* parent = nullptr);

    // Loading while the session is being restored (even when it is already authenticated),
    // then the signed-in screen or the sign-in screen.
    static Screen chooseScreen(bool isLoading, bool isAuthenticated);

    Screen screen() const { return m_screen; }
    QString screenName() const;

    // The settings menu's commands.
    Q_INVOKABLE void logOut();
    Q_INVOKABLE void quit();

signals:
    void screenChanged();

private:
    void updateScreen();
    void onAuthenticatedChanged();

    ShellSession& m_session;
    RealtimeConnection& m_socket;
    std::function<void()> m_quit;
    Screen m_screen = Screen::loading;
    bool m_wasAuthenticated = false;
};

} // namespace quorvane
