#pragma once

// The stand-in service's update feed: an RSS appcast at `path` listing `releases`, and a small
// release page for each at "/updates/releases/<version>" (what "View Release" opens). By
// default it lists the build's own version, so that a local run starts with nothing to
// announce; newerRelease() (one minor version above) is there for a run that shows the update
// flow.
//
//   FakeService fake;
//   auto appcast = installAppcastRoutes(fake);
//   appcast->releases = {{"0.3.0", "0.3", "Faster feed.", {}}};
//   config.appcastUrl = fake.url(AppcastRoutes::path).toString();

#include "fakeservice/FakeService.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace quorvane::test {

class AppcastRoutes {
public:
    static inline const QString path = QStringLiteral("/updates/appcast.xml");
    static inline const QString releasePagePrefix = QStringLiteral("/updates/releases/");

    struct Release {
        QString version;
        QString displayVersion;
        QString notes;
        // The release page; empty: this service's own page for the version.
        QString link;
    };

    // The build's version (the project's), and the release one minor version above it.
    static QString buildVersion();
    static QString nextMinorVersion(const QString& version);
    static Release buildRelease();
    static Release newerRelease();

    // The appcast as served; `origin` fills in the links left empty.
    static QByteArray appcastXml(const QList<Release>& releases, const QString& origin);

    QList<Release> releases{buildRelease()};
};

std::shared_ptr<AppcastRoutes> installAppcastRoutes(FakeService& service);

} // namespace quorvane::test
