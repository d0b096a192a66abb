/*
 * Derives which of three screens to show from the session's loading and signed-in state, and
 * announces a change only when the result differs. It also starts the realtime connection when the
 * session becomes signed in, and passes on log out and quit.
 */
#include "app/RootViewModel.h"

#include "app/ShellServices.h"
#include "platform/Logging.h"

#include <QCoreApplication>

namespace quorvane {

namespace {

// Takes the session rather than the view model, so the wait does not depend on the latter.
// logOut() does not await the task, hence the catch.
QCoro::Task<> runLogOut(ShellSession* session)
{
    try {
        co_await session->signOutAndUnregisterDevice();
    } catch (...) {
        qCWarning(lcApp) << "[APP] Log Out failed unexpectedly";
    }
}

} // namespace

RootViewModel::RootViewModel(ShellSession& session, RealtimeConnection& socket,
                             std::function<void()> quit, QObject* parent)
    : QObject(parent), m_session(session), m_socket(socket), m_quit(std::move(quit)),
      m_wasAuthenticated(session.isAuthenticated())
{
    m_screen = chooseScreen(session.isLoading(), session.isAuthenticated());
    connect(&session, &ShellSession::isLoadingChanged, this, &RootViewModel::updateScreen);
    connect(&session, &ShellSession::isAuthenticatedChanged, this,
            &RootViewModel::onAuthenticatedChanged);
}

// Loading wins, so the sign-in screen does not appear while the session is still being settled.
RootViewModel::Screen RootViewModel::chooseScreen(bool isLoading, bool isAuthenticated)
{
    if (isLoading)
        return Screen::loading;
    return isAuthenticated ? Screen::signedIn : Screen::signIn;
}

QString RootViewModel::screenName() const
{
    switch (m_screen) {
    case Screen::loading:
        return QStringLiteral("loading");
    case Screen::signIn:
        return QStringLiteral("signIn");
    case Screen::signedIn:
        return QStringLiteral("signedIn");
    }
    return {};
}

void RootViewModel::logOut()
{
    runLogOut(&m_session);
}

void RootViewModel::quit()
{
    if (m_quit)
        m_quit();
    else
        QCoreApplication::quit();
}

void RootViewModel::updateScreen()
{
    const Screen next = chooseScreen(m_session.isLoading(), m_session.isAuthenticated());
    if (next == m_screen)
        return;
    m_screen = next;
    qCDebug(lcStartup).noquote() << "screen" << screenName();
    emit screenChanged();
}

void RootViewModel::onAuthenticatedChanged()
{
    updateScreen();
    const bool now = m_session.isAuthenticated();
    // Only a change from signed out to signed in connects; a session already signed in at
    // construction does not count.
    const bool signedIn = now && !m_wasAuthenticated;
    m_wasAuthenticated = now;
    if (signedIn)
        m_socket.connectRealtime();
}

} // namespace quorvane
