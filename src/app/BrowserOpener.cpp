/*
 * Starts the browser program for an address and learns only later whether that worked. The result
 * of open() therefore covers just what is known at once, and a later failure goes through fail()
 * to the callback.
 */
#include "app/BrowserOpener.h"

#include "platform/Logging.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace quorvane {

BrowserOpener::BrowserOpener(std::function<void()> onFailure) : m_onFailure(std::move(onFailure)) {}

QString BrowserOpener::failureText()
{
    return QStringLiteral("Quorvane couldn't open a web browser to sign you in. Set up a default "
                          "browser, or continue with your email instead.");
}

bool BrowserOpener::open(const QUrl& url)
{
    // A refused address returns false without fail(), so the callback does not run.
    if (!acceptsForOpening(url))
        return false;
    const QString program = QStandardPaths::findExecutable(m_program);
    if (program.isEmpty()) {
        if (QDesktopServices::openUrl(url))
            return true;
        fail();
        return false;
    }
    // The address is one argument of its own, never part of a command line.
    auto* process = new QProcess(&m_processes);
    process->setProgram(program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [this, process](int exitCode, QProcess::ExitStatus status) {
                         // Counts a crash or any exit code other than 0 as a failure, long after
                         // open() has returned true.
                         if (status != QProcess::NormalExit || exitCode != 0)
                             fail();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [this, process](QProcess::ProcessError error) {
                         // QProcess sends no finished() after FailedToStart, so that case is
                         // reported and cleaned up here. A crash sends both signals and is left to
                         // the handler above, or it would be reported twice.
                         if (error != QProcess::FailedToStart)
                             return;
                         fail();
                         process->deleteLater();
                     });
    process->start();
    return true;
}

void BrowserOpener::fail()
{
    // The address may carry a PKCE challenge and state: it is not logged.
    qCWarning(lcApp) << "[APP] No web browser could be opened for the sign-in";
    if (m_onFailure)
        m_onFailure();
}

} // namespace quorvane
