#pragma once

// ImageLoader: downloads a remote image (a company logo) and decodes it at the size it is drawn
// at. Shared by the logo views and the notification's logo disc, each with its own size:
//
//   ImageLoader loader(network);
//   QImage logo = co_await loader.load(url, QSize(80, 80)); // 40 px frame at 2x
//   if (logo.isNull()) ... keep the placeholder ...
//
// The download is a plain GET on the app's QNetworkAccessManager: no Authorization and no header
// of ours, the status is not looked at, only whether the bytes decode. Addresses come from the
// service or a payload, so the loader guards against them:
//   - only http and https are fetched; anything else fails at once without a request;
//   - redirects follow Qt's no-less-safe policy, maxRedirects at most;
//   - the body is counted as it arrives and the transfer aborted past maxBodyBytes, whatever
//     Content-Length says;
//   - decoding uses QImageReader with an allocation limit, refuses declared dimensions beyond
//     it before reading any pixels, and decodes scaled to cover the asked size (aspect kept), so
//     a 20000 x 20000 image neither exhausts memory nor stalls the interface;
//   - decoding runs on a worker thread; the result comes back on the calling (main) thread.
// Any failure gives a null QImage; nothing is thrown and nothing is logged.

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <QCoroTask>

class QNetworkAccessManager;

namespace quorvane {

class ImageLoader {
public:
    static constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;
    // QImageReader's allocation limit: room for a 4096 x 4096 ARGB image.
    static constexpr int allocationLimitMB = 64;
    static constexpr int maxRedirects = 3;
    // The default time-out of the platform's shared HTTP session, which the logo views use.
    static constexpr int transferTimeoutMs = 60000;

    // `network` lives on the main thread; a load that finds it gone fails.
    explicit ImageLoader(QNetworkAccessManager& network);

    // Downloads and decodes `url`. `pixelSize` is the frame in device pixels (frame size times
    // the device pixel ratio); an empty size decodes at the image's own size. The loader may be
    // destroyed while a load runs: the load keeps what it needs.
    QCoro::Task<QImage> load(QString url, QSize pixelSize) const;

    // True for a valid absolute http or https address with a host.
    static bool isFetchable(const QUrl& url);

    // The decode step alone, synchronous, on the calling thread (used by load() on a worker
    // thread, and by the benchmark).
    static QImage decode(const QByteArray& bytes, QSize pixelSize);
    // The size an image of `imageSize` is decoded at to cover `pixelSize` with its aspect ratio
    // kept; never larger than the image itself.
    static QSize coverSize(QSize imageSize, QSize pixelSize);

private:
    QPointer<QNetworkAccessManager> m_network;
};

// Decodes on a worker thread and resumes on the calling thread.
QCoro::Task<QImage> decodeImageInBackground(QByteArray bytes, QSize pixelSize);

} // namespace quorvane
