/*
 * Builds an RSS update feed from a list of releases and serves it together with a small HTML page
 * for each version. installAppcastRoutes() ties both routes to the service, and the feed's handler
 * renders the shared object's `releases` anew on each request, so a list changed between two
 * requests shows up in the next answer. The default entries derive from the version compiled into
 * the build.
 */
#include "fakeservice/AppcastRoutes.h"

#include <QStringList>
#include <QXmlStreamWriter>

namespace quorvane::test {

QString AppcastRoutes::buildVersion()
{
    return QStringLiteral(QUORVANE_FAKESERVICE_BUILD_VERSION);
}

QString AppcastRoutes::nextMinorVersion(const QString& version)
{
    // Parts that are missing or not numeric count as 0, and whatever follows the minor number is
    // dropped: "0.3.7" gives "0.4.0", "1.9" gives "1.10.0" and "2" gives "2.1.0".
    const QStringList parts = version.split(QLatin1Char('.'));
    const int major = parts.value(0).toInt();
    const int minor = parts.value(1).toInt();
    return QStringLiteral("%1.%2.0").arg(major).arg(minor + 1);
}

AppcastRoutes::Release AppcastRoutes::buildRelease()
{
    const QString version = buildVersion();
    // The link stays empty so that appcastXml() points it at the service's own page.
    return {version, version, QStringLiteral("The release this build was made from."), {}};
}

AppcastRoutes::Release AppcastRoutes::newerRelease()
{
    const QString version = nextMinorVersion(buildVersion());
    return {version,
            version,
            QStringLiteral("What's new in this release:\n"
                           "- Job cards load their company logos faster.\n"
                           "- Auto-apply shows each application's progress.\n"
                           "- Fixes for sign-in on slow networks."),
            {}};
}

QByteArray AppcastRoutes::appcastXml(const QList<Release>& releases, const QString& origin)
{
    const QString sparkle = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    // Has to come before the rss element is started: the writer declares the namespace on the next
    // element, and the version tags below then carry the `sparkle` prefix instead of a generated
    // one.
    writer.writeNamespace(sparkle, QStringLiteral("sparkle"));
    writer.writeStartElement(QStringLiteral("rss"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    writer.writeStartElement(QStringLiteral("channel"));
    writer.writeTextElement(QStringLiteral("title"), QStringLiteral("Quorvane"));
    for (const Release& release : releases) {
        writer.writeStartElement(QStringLiteral("item"));
        writer.writeTextElement(QStringLiteral("title"),
                                QStringLiteral("Quorvane ") + release.displayVersion);
        // `origin` must come without a trailing slash, since the prefix begins with one; version
        // 0.3.0 becomes the origin followed by "/updates/releases/0.3.0".
        writer.writeTextElement(
            QStringLiteral("link"),
            release.link.isEmpty() ? origin + releasePagePrefix + release.version : release.link);
        writer.writeTextElement(sparkle, QStringLiteral("version"), release.version);
        writer.writeTextElement(sparkle, QStringLiteral("shortVersionString"),
                                release.displayVersion);
        writer.writeTextElement(QStringLiteral("description"), release.notes);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

std::shared_ptr<AppcastRoutes> installAppcastRoutes(FakeService& service)
{
    auto routes = std::make_shared<AppcastRoutes>();
    // A plain pointer, so the service must outlive its handler; the origin is asked for at each
    // request, not at installation.
    FakeService* fake = &service;
    service.route("GET", AppcastRoutes::path, [routes, fake](const RecordedRequest&) {
        return ScriptedReply::text(
                   200, AppcastRoutes::appcastXml(routes->releases, fake->origin().toString()))
            .withHeader("Content-Type", "application/rss+xml; charset=utf-8");
    });
    service.routePrefix(
        "GET", AppcastRoutes::releasePagePrefix, [](const RecordedRequest& request) {
            // The version comes from the request path and goes into markup, hence the escaping. It
            // is not looked up in `releases`, so a version the feed doesn't list gets a page too.
            const QString version =
                request.decodedPath().mid(AppcastRoutes::releasePagePrefix.size()).toHtmlEscaped();
            const QString page =
                QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Quorvane "
                               "%1</title></head><body><h1>Quorvane %1</h1><p>This release is "
                               "served by the local stand-in service. Install new versions with "
                               "your package manager.</p></body></html>")
                    .arg(version);
            return ScriptedReply::text(200, page.toUtf8())
                .withHeader("Content-Type", "text/html; charset=utf-8");
        });
    return routes;
}

} // namespace quorvane::test
