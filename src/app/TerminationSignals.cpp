/*
 * Turns termination signals into an ordinary quit of the event loop. The handler writes the
 * signal's number to one end of a socket pair; a notifier on the other end wakes the event loop,
 * where onSignal reads the number, logs it and quits.
 */
#include "app/TerminationSignals.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace quorvane {

namespace {

constexpr std::array<int, 3> handledSignals = {SIGTERM, SIGINT, SIGHUP};

// The handler is given only the signal number, so it finds its descriptor here: [0] is written,
// [1] is read, and -1 means no pair is open.
int g_fds[2] = {-1, -1};

extern "C" void writeSignalNumber(int number)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Async-signal-safe; a full pipe already holds a pending quit.
    [[maybe_unused]] const ssize_t written = ::write(g_fds[0], &byte, 1);
    errno = saved;
}

const char* signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    }
    return "a signal";
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (g_fds[0] != -1 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        qCWarning(lcApp) << "[APP] Cannot watch for termination signals";
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::onSignal);

    struct sigaction action = {};
    action.sa_handler = &writeSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : handledSignals)
        ::sigaction(number, &action, nullptr);
    m_installed = true;
}

TerminationSignals::~TerminationSignals()
{
    // An instance that set nothing up leaves another one's handlers and descriptors alone.
    if (!m_installed)
        return;
    // The default actions come back before the descriptors are closed, so a later signal does not
    // write to a closed one.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : handledSignals)
        ::sigaction(number, &action, nullptr);
    m_notifier.reset();
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void TerminationSignals::onSignal()
{
    unsigned char byte = 0;
    int number = 0;
    // Reads until the non-blocking socket is empty, so signals that pile up share one quit and the
    // last is logged: SIGINT (2) then SIGTERM (15) logs SIGTERM.
    while (::read(g_fds[1], &byte, 1) == 1)
        number = byte;
    if (number == 0)
        return;
    qCInfo(lcApp).noquote() << QStringLiteral("[APP] Received %1, quitting")
                                   .arg(QString::fromLatin1(signalName(number)));
    QCoreApplication::quit();
}

} // namespace quorvane
