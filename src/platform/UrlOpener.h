#pragma once

#include <QList>
#include <QUrl>

namespace quorvane {

// Opens addresses in the user's browser. Only http and https addresses are opened (and
// the app's own callbacks never go through here); anything else is refused and logged.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Returns whether the address was handed to the desktop.
    virtual bool open(const QUrl& url) = 0;

    static bool isOpenable(const QUrl& url);
    // isOpenable, with a log line for an address that is refused: what every opener checks first.
    static bool acceptsForOpening(const QUrl& url);
};

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
    static DesktopUrlOpener& instance();
};

// Test fake: records what would have been opened.
class RecordingUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override
    {
        if (!isOpenable(url))
            return false;
        opened << url;
        return result;
    }
    QList<QUrl> opened;
    bool result = true;
};

} // namespace quorvane
