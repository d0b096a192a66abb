#include "platform/QtPlatformChoice.h"

#include <algorithm>
#include <cstring>

namespace quorvane {

namespace {

bool isPlatformOption(const char* argument)
{
    // Qt reads its options with one dash or two.
    return std::strcmp(argument, "-platform") == 0 || std::strcmp(argument, "--platform") == 0;
}

} // namespace

QByteArray preferredQtPlatform(const QProcessEnvironment& environment, bool platformOnCommandLine)
{
    // Qt itself takes an empty QT_QPA_PLATFORM for none.
    if (platformOnCommandLine || !environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return {};
    const bool wayland =
        !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
        environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    if (!wayland || environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return {};
    return QByteArrayLiteral("xcb;wayland");
}

StartArguments::StartArguments(int argc, char** argv, const QProcessEnvironment& environment)
{
    bool platformOnCommandLine = false;
    for (int i = 1; i < argc; ++i)
        platformOnCommandLine = platformOnCommandLine || isPlatformOption(argv[i]);
    // Qt reads its options after the program's name only.
    if (argc > 0)
        m_platform = preferredQtPlatform(environment, platformOnCommandLine);
    m_argv.assign(argv, argv + std::max(argc, 0));
    if (!m_platform.isEmpty()) {
        m_argv.push_back(m_option.data());
        m_argv.push_back(m_platform.data());
    }
    m_argc = int(m_argv.size());
    m_argv.push_back(nullptr);
}

} // namespace quorvane
