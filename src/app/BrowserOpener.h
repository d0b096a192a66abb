#pragma once

#include "platform/UrlOpener.h"

#include <QObject>

#include <functional>

namespace quorvane {

// Opens the browser sign-in's pages through xdg-open and notices when no browser could be
// opened: xdg-open missing, failing to start, or ending with an error (no browser set up). The
// failure is reported after the fact through `onFailure` (the sign-in screen then shows
// failureText()); the desktop's own opener stands in where there is no xdg-open.
class BrowserOpener final : public UrlOpener {
public:
    explicit BrowserOpener(std::function<void()> onFailure);

    static QString failureText();

    bool open(const QUrl& url) override;

    // The program started for an address; "xdg-open" unless a test changes it.
    void setProgram(QString program) { m_program = std::move(program); }

private:
    void fail();

    std::function<void()> m_onFailure;
    // Parent of the running xdg-open processes and context of their handlers.
    QObject m_processes;
    QString m_program = QStringLiteral("xdg-open");
};

} // namespace quorvane
