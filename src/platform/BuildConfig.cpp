/*
 * Turns the compiled-in setting macros into a BuildConfig. Each setting that names a server goes
 * through checkedOrigin(), which keeps what isAcceptableOrigin() allows and turns the rest into an
 * empty string; the other settings are copied unchecked.
 */
#include "platform/BuildConfig.h"

#include "platform/BuildSettings.h"
#include "platform/Logging.h"

#include <QHostAddress>

namespace quorvane {

namespace {

QString checkedOrigin(const char* name, const QString& value)
{
    // An unset value passes without a warning. Callers of fromBuild() see the same empty string
    // for an unset and a refused setting; just the log tells them apart.
    if (value.isEmpty() || BuildConfig::isAcceptableOrigin(value))
        return value;
    qCWarning(lcApp) << "[APP] Ignoring build setting" << name
                     << "(only https, or http on loopback, is allowed)";
    return {};
}

} // namespace

bool BuildConfig::isAcceptableOrigin(const QString& origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

BuildConfig BuildConfig::fromBuild()
{
    BuildConfig c;
    c.apiOrigin = checkedOrigin("API origin", QStringLiteral(QUORVANE_SETTING_API_ORIGIN));
    c.webAppOrigin = checkedOrigin("web app origin", QStringLiteral(QUORVANE_SETTING_WEB_APP_ORIGIN));
    c.hostedAuthOrigin =
        checkedOrigin("hosted sign-in origin", QStringLiteral(QUORVANE_SETTING_HOSTED_AUTH_ORIGIN));
    c.identityEndpoint =
        checkedOrigin("identity endpoint", QStringLiteral(QUORVANE_SETTING_IDENTITY_ENDPOINT));
    c.identityRegion = QStringLiteral(QUORVANE_SETTING_IDENTITY_REGION);
    c.clientId = QStringLiteral(QUORVANE_SETTING_CLIENT_ID);
    c.keychainService = QStringLiteral(QUORVANE_SETTING_KEYCHAIN_SERVICE);
    c.analyticsToken = QStringLiteral(QUORVANE_SETTING_ANALYTICS_TOKEN);
    c.analyticsEndpoint =
        checkedOrigin("analytics endpoint", QStringLiteral(QUORVANE_SETTING_ANALYTICS_ENDPOINT));
    c.captureOrigin = checkedOrigin("capture origin", QStringLiteral(QUORVANE_SETTING_CAPTURE_ORIGIN));
    c.captureKey = QStringLiteral(QUORVANE_SETTING_CAPTURE_KEY);
    c.supportEmail = QStringLiteral(QUORVANE_SETTING_SUPPORT_EMAIL);
    c.appcastUrl = checkedOrigin("appcast URL", QStringLiteral(QUORVANE_SETTING_APPCAST_URL));
    c.appId = QStringLiteral(QUORVANE_SETTING_APP_ID);
    c.platform = QStringLiteral(QUORVANE_SETTING_PLATFORM);
    c.appVersion = QStringLiteral(QUORVANE_SETTING_VERSION);
    return c;
}

} // namespace quorvane
