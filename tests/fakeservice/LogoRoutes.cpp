#include "fakeservice/LogoRoutes.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <array>

namespace quorvane::test {

namespace {

// 5 x 7 block letters, one text of 7 rows per character ('#' is ink).
struct Glyph {
    char character;
    const char* rows;
};
constexpr Glyph kGlyphs[] = {
    {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...##...#####.#...##...#####."},
    {'C', ".#####....#....#....#....#.....####"}, {'D', "####.#...##...##...##...##...#####."},
    {'E', "######....#....####.#....#....#####"}, {'F', "######....#....####.#....#....#...."},
    {'G', ".#####....#....#..###...##...#.####"}, {'H', "#...##...##...#######...##...##...#"},
    {'I', "#####..#....#....#....#....#..#####"}, {'J', "..###...#....#....#....#.#..#..##.."},
    {'K', "#...##..#.#.#..##...#.#..#..#.#...#"}, {'L', "#....#....#....#....#....#....#####"},
    {'M', "#...###.###.#.##...##...##...##...#"}, {'N', "#...###..##.#.##..###...##...##...#"},
    {'O', ".###.#...##...##...##...##...#.###."}, {'P', "####.#...##...#####.#....#....#...."},
    {'Q', ".###.#...##...##...##.#.##..#..##.#"}, {'R', "####.#...##...#####.#.#..#..#.#...#"},
    {'S', ".#####....#.....###.....#....#####."}, {'T', "#####..#....#....#....#....#....#.."},
    {'U', "#...##...##...##...##...##...#.###."}, {'V', "#...##...##...##...##...#.#.#...#.."},
    {'W', "#...##...##...##.#.##.#.###.###...#"}, {'X', "#...##...#.#.#...#...#.#.#...##...#"},
    {'Y', "#...##...#.#.#...#....#....#....#.."}, {'Z', "#####....#...#...#...#...#....#####"},
    {'0', ".###.#...##..###.#.###..##...#.###."}, {'1', "..#...##....#....#....#....#...###."},
    {'2', ".###.#...#....#...#...#...#...#####"}, {'3', "#####...#...#.....#.....##...#.###."},
    {'4', "...#...##..#.#.#..#.#####...#....#."}, {'5', "######....####.....#....##...#.###."},
    {'6', "..##..#...#....####.#...##...#.###."}, {'7', "#####....#...#...#...#....#....#..."},
    {'8', ".###.#...##...#.###.#...##...#.###."}, {'9', ".###.#...##...#.####....#...#..##.."},
};

const char* glyphRows(QChar character)
{
    for (const Glyph& glyph : kGlyphs) {
        if (QChar(QLatin1Char(glyph.character)) == character)
            return glyph.rows;
    }
    return nullptr;
}

quint32 crc32(const QByteArray& data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void appendPngChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    char length[4];
    qToBigEndian(quint32(data.size()), length);
    png.append(length, 4);
    const QByteArray typed = QByteArray(type, 4) + data;
    png.append(typed);
    char crc[4];
    qToBigEndian(crc32(typed), crc);
    png.append(crc, 4);
}

const QByteArray kNotFoundPage =
    "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
    "<body><h1>Not Found</h1><p>The requested image was not found on this server.</p></body>"
    "</html>\n";

} // namespace

QString LogoRoutes::logoPath(const QString& slug, Format format)
{
    return QStringLiteral("/logos/") + slug +
           (format == Format::png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
}

QString LogoRoutes::slowPath(const QString& slug)
{
    return QStringLiteral("/logos/slow/") + slug + QStringLiteral(".png");
}

QString LogoRoutes::initialsOf(const QString& slug)
{
    QString initials;
    for (const QString& word : slug.split(u'-', Qt::SkipEmptyParts)) {
        const QChar first = word.at(0).toUpper();
        if (glyphRows(first))
            initials.append(first);
        if (initials.size() == 2)
            break;
    }
    return initials;
}

QColor LogoRoutes::colourOf(const QString& slug)
{
    static const std::array<QRgb, 10> colours{0x2563EB, 0x16A34A, 0xDC2626, 0x9333EA, 0xEA580C,
                                              0x0891B2, 0xDB2777, 0x4F46E5, 0x65A30D, 0x0F172A};
    // Our own hash: Qt's may change between runs, and a company keeps its colour.
    quint32 hash = 2166136261u;
    for (QChar character : slug)
        hash = (hash ^ character.unicode()) * 16777619u;
    return QColor::fromRgb(colours[hash % colours.size()]);
}

QImage LogoRoutes::drawLogo(const QString& slug, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colourOf(slug));
    painter.drawRoundedRect(QRectF(0, 0, side, side), side * 0.18, side * 0.18);

    const QString initials = initialsOf(slug);
    if (initials.isEmpty())
        return image;
    // Cells of 5 x 7 with one blank column between letters, filling about 60 % of the width.
    const int columns = int(initials.size()) * 6 - 1;
    const qreal cell = std::min(side * 0.6 / columns, side * 0.5 / 7);
    const qreal left = (side - columns * cell) / 2;
    const qreal top = (side - 7 * cell) / 2;
    QPainterPath ink;
    for (int letter = 0; letter < initials.size(); ++letter) {
        const char* rows = glyphRows(initials.at(letter));
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if (rows[row * 5 + column] != '#')
                    continue;
                ink.addRect(QRectF(left + (letter * 6 + column) * cell, top + row * cell,
                                   cell + 0.5, cell + 0.5));
            }
        }
    }
    painter.setBrush(Qt::white);
    painter.drawPath(ink.simplified());
    return image;
}

QByteArray LogoRoutes::encode(const QImage& image, Format format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == Format::png) {
        image.save(&buffer, "PNG");
    } else {
        // JPEG has no transparency: the corners go white, as on a web page.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        flat.save(&buffer, "JPEG", 90);
    }
    return bytes;
}

QByteArray LogoRoutes::dimensionBombPng(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 6; // colour type: RGBA
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a");
    appendPngChunk(png, "IHDR", header);
    // The first rows only; a decoder that believed the header would allocate the whole image
    // before finding out.
    appendPngChunk(png, "IDAT", qCompress(QByteArray(4096, '\0'), 9).mid(4));
    appendPngChunk(png, "IEND", {});
    return png;
}

LogoRoutes::~LogoRoutes()
{
    delete m_endless;
}

ScriptedReply LogoRoutes::logo(const QString& slug, Format format)
{
    const QString path = logoPath(slug, format);
    auto found = m_encoded.find(path);
    if (found == m_encoded.end())
        found = m_encoded.insert(path, encode(drawLogo(slug, logoSide), format));
    return ScriptedReply::text(200, *found)
        .withHeader("Content-Type", format == Format::png ? "image/png" : "image/jpeg")
        .withHeader("Cache-Control", "max-age=86400");
}

bool LogoRoutes::startEndlessServer()
{
    if (m_endless)
        return m_endless->isListening();
    m_endless = new QTcpServer;
    // The server is owned by these routes, so `this` outlives its connections' handlers.
    QObject::connect(m_endless, &QTcpServer::newConnection, m_endless, [this] {
        while (QTcpSocket* socket = m_endless->nextPendingConnection()) {
            ++endlessConnectionCount;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto started = std::make_shared<bool>(false);
            // Keeps a little in the socket's buffer and tops it up as it drains, for as long
            // as the client reads.
            auto topUp = [socket] {
                static const QByteArray filler(64 * 1024, char(0x5A));
                while (socket->state() == QAbstractSocket::ConnectedState &&
                       socket->bytesToWrite() < 256 * 1024)
                    socket->write(filler);
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, started, topUp] {
                socket->readAll();
                if (*started)
                    return;
                *started = true;
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
                socket->write(QByteArray::fromHex("89504e470d0a1a0a"));
                topUp();
            });
        }
    });
    return m_endless->listen(QHostAddress::LocalHost, 0);
}

std::shared_ptr<LogoRoutes> installLogoRoutes(FakeService& service)
{
    auto routes = std::make_shared<LogoRoutes>();
    service.route("GET", LogoRoutes::notFoundPath, [](const RecordedRequest&) {
        return ScriptedReply::text(404, kNotFoundPage)
            .withHeader("Content-Type", "text/html; charset=utf-8");
    });
    service.route("GET", LogoRoutes::oversizePath, [routes](const RecordedRequest&) {
        QByteArray body = LogoRoutes::encode(LogoRoutes::drawLogo(QStringLiteral("big"), 64),
                                             LogoRoutes::Format::png);
        // Ancillary bytes after the image's end: the file still starts as a valid PNG.
        body.append(QByteArray(routes->oversizeBytes - body.size(), '\0'));
        return ScriptedReply::text(200, body).withHeader("Content-Type", "image/png");
    });
    service.route("GET", LogoRoutes::bombPath, [routes](const RecordedRequest&) {
        return ScriptedReply::text(200,
                                   LogoRoutes::dimensionBombPng(routes->bombSide, routes->bombSide))
            .withHeader("Content-Type", "image/png");
    });
    service.route("GET", LogoRoutes::endlessPath, [routes](const RecordedRequest&) {
        if (!routes->startEndlessServer())
            return ScriptedReply::text(503, "no endless server");
        QUrl target;
        target.setScheme(QStringLiteral("http"));
        target.setHost(QStringLiteral("127.0.0.1"));
        target.setPort(routes->m_endless->serverPort());
        target.setPath(QStringLiteral("/endless.png"));
        return ScriptedReply::redirect(302, target);
    });
    service.routePattern("GET",
                         QRegularExpression(QStringLiteral("/logos/slow/([a-z0-9-]+)\\.png")),
                         [routes](const RecordedRequest& request) {
                             return routes->logo(request.captures.value(1), LogoRoutes::Format::png)
                                 .withDelay(routes->slowDelayMs);
                         });
    service.routePattern(
        "GET", QRegularExpression(QStringLiteral("/logos/([a-z0-9-]+)\\.(png|jpg)")),
        [routes](const RecordedRequest& request) {
            return routes->logo(request.captures.value(1), request.captures.value(2) == u"png"
                                                               ? LogoRoutes::Format::png
                                                               : LogoRoutes::Format::jpeg);
        });
    return routes;
}

} // namespace quorvane::test
