#pragma once

// The stand-in service's company logos, and the hostile answers an image address may give:
//   GET /logos/<slug>.png           a PNG logo: the company's initials on a colour of its own
//   GET /logos/<slug>.jpg           the same as a JPEG
//   GET /logos/slow/<slug>.png      the PNG, answered after slowDelayMs
//   GET /logos/broken/not-found.png an HTML error page with status 404
//   GET /logos/broken/oversize.png  a PNG padded past any sane logo (oversizeBytes, with its
//                                   Content-Length)
//   GET /logos/broken/endless.png   a redirect to a body that never ends (no Content-Length,
//                                   written until the client goes away)
//   GET /logos/broken/bomb.png      a tiny, valid PNG whose header declares bombSide x bombSide
// The logos are drawn by the program itself (its own block letters, no font needed), so the
// routes work under a QCoreApplication. Initials come from the slug: "acme-robotics" → "AR".
//
//   FakeService fake;
//   auto logos = installLogoRoutes(fake);
//   QUrl url = fake.url(LogoRoutes::logoPath("acme-robotics"));

#include "fakeservice/FakeService.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>

#include <memory>

class QTcpServer;

namespace quorvane::test {

class LogoRoutes {
public:
    enum class Format { png, jpeg };

    static inline const QString notFoundPath = QStringLiteral("/logos/broken/not-found.png");
    static inline const QString oversizePath = QStringLiteral("/logos/broken/oversize.png");
    static inline const QString endlessPath = QStringLiteral("/logos/broken/endless.png");
    static inline const QString bombPath = QStringLiteral("/logos/broken/bomb.png");
    static QString logoPath(const QString& slug, Format format = Format::png);
    static QString slowPath(const QString& slug);

    // --- Settings
    int logoSide = 256;
    int slowDelayMs = 3000;
    qint64 oversizeBytes = 12 * 1024 * 1024;
    quint32 bombSide = 100000;

    // --- What happened
    // Connections that the endless body was written to (the redirect's target was fetched).
    int endlessConnectionCount = 0;

    // --- Drawing
    // "AR" for "acme-robotics", "Q" for "quorvane"; at most two letters or digits, upper case.
    static QString initialsOf(const QString& slug);
    // The logo's background, picked from the slug.
    static QColor colourOf(const QString& slug);
    // A `side` x `side` logo: the initials in white block letters on a rounded square.
    static QImage drawLogo(const QString& slug, int side);
    static QByteArray encode(const QImage& image, Format format);
    // A valid PNG of a few dozen bytes whose header declares width x height.
    static QByteArray dimensionBombPng(quint32 width, quint32 height);

    ~LogoRoutes();

private:
    friend std::shared_ptr<LogoRoutes> installLogoRoutes(FakeService& service);

    ScriptedReply logo(const QString& slug, Format format);
    bool startEndlessServer();

    QHash<QString, QByteArray> m_encoded; // by path
    QTcpServer* m_endless = nullptr;
};

// Installs the routes on `service` and returns their settings; the routes keep them alive.
std::shared_ptr<LogoRoutes> installLogoRoutes(FakeService& service);

} // namespace quorvane::test
