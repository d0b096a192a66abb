/*
 * Screens an address by its parsed form before the desktop sees it, so a refused one never reaches
 * QDesktopServices.
 */
#include "platform/UrlOpener.h"

#include "platform/Logging.h"

#include <QDesktopServices>

namespace quorvane {

bool UrlOpener::isOpenable(const QUrl& url)
{
    // A valid address may still lack a host, as http:/path does.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

bool UrlOpener::acceptsForOpening(const QUrl& url)
{
    if (isOpenable(url))
        return true;
    // Logs the scheme alone; the rest may hold private data.
    qCWarning(lcApp) << "[APP] Refusing to open an address that is not http(s):" << url.scheme();
    return false;
}

bool DesktopUrlOpener::open(const QUrl& url)
{
    if (!acceptsForOpening(url))
        return false;
    return QDesktopServices::openUrl(url);
}

DesktopUrlOpener& DesktopUrlOpener::instance()
{
    static DesktopUrlOpener opener;
    return opener;
}

} // namespace quorvane
