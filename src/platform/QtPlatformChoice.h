#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

#include <vector>

namespace quorvane {

// Under Wayland a client cannot place its own windows: on Qt's Wayland platform the popover
// lands wherever the compositor puts new windows, not under the tray icon. On XWayland it can
// be placed, so in a Wayland session with an X server at hand, and with no platform chosen by
// the user, the app starts there.

// The platform list to start on; empty: leave the choice to Qt (and the user). Wayland is the
// list's second entry, so that a DISPLAY that names no running server still starts the app.
QByteArray preferredQtPlatform(const QProcessEnvironment& environment,
                               bool platformOnCommandLine = false);

// The command line the application object is made from: the process's own, with a
// "-platform" option added where preferredQtPlatform() asks for one. A command line rather than
// QT_QPA_PLATFORM, so that the programs this one starts (the browser) inherit nothing.
class StartArguments {
public:
    StartArguments(int argc, char** argv,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    StartArguments(const StartArguments&) = delete;
    StartArguments& operator=(const StartArguments&) = delete;

    // Both live as long as this object; the application object keeps them.
    int& argc() { return m_argc; }
    char** argv() { return m_argv.data(); }
    // The platform list added; empty when the command line is the process's own.
    const QByteArray& addedPlatform() const { return m_platform; }

private:
    QByteArray m_option{"-platform"};
    QByteArray m_platform;
    std::vector<char*> m_argv;
    int m_argc = 0;
};

} // namespace quorvane
