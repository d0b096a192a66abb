#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace quorvane {

// Ends the event loop on SIGTERM (the desktop session ending, `kill`), SIGINT (Ctrl-C in a
// terminal) and SIGHUP, so that the agent quits as it does from its menu: the event loop
// returns, preferences are written out and the bus name is given back. The signal handler only
// writes one byte to a socket pair; the quit happens on the main thread.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; only one instance may exist at a time.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_installed; }

private:
    void onSignal();

    bool m_installed = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace quorvane
