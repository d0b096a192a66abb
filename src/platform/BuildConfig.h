#pragma once

#include <QString>
#include <QUrl>

namespace quorvane {

// The settings a build is made with. The app reads them once through fromBuild(); tests build
// their own, usually pointing every origin at the loopback stand-in service.
struct BuildConfig {
    QString apiOrigin;        // REST API and WebSocket, e.g. "https://api.example.com"
    QString webAppOrigin;     // the service's web app
    QString hostedAuthOrigin; // hosted sign-in pages (/oauth2/authorize, /oauth2/token)
    QString identityEndpoint; // the identity provider's regional user-pool endpoint
    QString identityRegion;
    QString clientId;         // user-pool app client id, also the OAuth2 client id
    QString keychainService;  // credential-store service name
    QString analyticsToken;
    QString analyticsEndpoint;
    QString captureOrigin;
    QString captureKey;
    QString supportEmail;
    QString appcastUrl;
    QString appId;            // bus name, desktop file id
    QString platform;         // platform name sent to the service ("linux")
    QString appVersion;

    // The compiled-in settings. Origins that fail isAcceptableOrigin() are dropped with a
    // warning, so a mistyped setting can never send tokens over plain HTTP to another host.
    static BuildConfig fromBuild();

    // https:// origins, and http:// only for loopback hosts (the stand-in service).
    static bool isAcceptableOrigin(const QString& origin);

    QUrl apiUrl(const QString& path) const { return QUrl(apiOrigin + path); }
};

} // namespace quorvane
