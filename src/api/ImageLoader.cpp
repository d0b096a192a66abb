#include "api/ImageLoader.h"
#include "session/HttpExchange.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <memory>
#include <optional>

namespace quorvane {

namespace {

// Qt's own read buffer of a reply is kept this small, so that an endless body is counted (and
// cut off) as it arrives rather than piling up in memory first.
constexpr qint64 replyReadBufferBytes = 256 * 1024;

struct Body {
    QByteArray bytes;
    bool tooLarge = false;
};

// Moves what has arrived into `body`; past the cap the transfer is aborted and the body dropped.
void takeArrived(QNetworkReply* reply, Body& body)
{
    if (body.tooLarge)
        return;
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(replyReadBufferBytes);
        if (chunk.isEmpty())
            break;
        if (body.bytes.size() + chunk.size() > ImageLoader::maxBodyBytes) {
            body.tooLarge = true;
            body.bytes = QByteArray();
            reply->abort();
            return;
        }
        body.bytes.append(chunk);
    }
}

// The body of a plain GET, whatever its status; none when it grew past the cap or the network
// access manager went away.
QCoro::Task<std::optional<QByteArray>> fetchBody(QPointer<QNetworkAccessManager> network, QUrl url)
{
    if (!network)
        co_return std::nullopt;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(ImageLoader::maxRedirects);
    request.setTransferTimeout(ImageLoader::transferTimeoutMs);

    ReplyCleanup cleanup;
    cleanup.reply = network->get(request);
    QNetworkReply* reply = cleanup.reply.data();
    reply->setReadBufferSize(replyReadBufferBytes);
    auto body = std::make_shared<Body>();
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, body] { takeArrived(reply, *body); });
    co_await ReplyDone(reply);

    if (!cleanup.reply)
        co_return std::nullopt;
    takeArrived(cleanup.reply.data(), *body);
    if (body->tooLarge)
        co_return std::nullopt;
    co_return std::move(body->bytes);
}

QCoro::Task<QImage> loadImage(QPointer<QNetworkAccessManager> network, QString url, QSize pixelSize)
{
    const QUrl address(url, QUrl::StrictMode);
    if (!ImageLoader::isFetchable(address))
        co_return QImage();
    std::optional<QByteArray> body = co_await fetchBody(std::move(network), address);
    if (!body || body->isEmpty())
        co_return QImage();
    co_return co_await decodeImageInBackground(std::move(*body), pixelSize);
}

} // namespace

ImageLoader::ImageLoader(QNetworkAccessManager& network) : m_network(&network) {}

QCoro::Task<QImage> ImageLoader::load(QString url, QSize pixelSize) const
{
    // Not a coroutine itself: the load holds no reference to the loader.
    return loadImage(m_network, std::move(url), pixelSize);
}

bool ImageLoader::isFetchable(const QUrl& url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QSize ImageLoader::coverSize(QSize imageSize, QSize pixelSize)
{
    if (imageSize.isEmpty() || pixelSize.isEmpty())
        return imageSize;
    const double scale = std::max(double(pixelSize.width()) / imageSize.width(),
                                  double(pixelSize.height()) / imageSize.height());
    if (scale >= 1.0)
        return imageSize;
    // Rounded up, so that the covering image is never a pixel short of the frame.
    const auto side = [scale](int length) {
        return std::max(1, int(std::ceil(length * scale - 1e-9)));
    };
    return QSize(side(imageSize.width()), side(imageSize.height()));
}

QImage ImageLoader::decode(const QByteArray& bytes, QSize pixelSize)
{
    if (bytes.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(allocationLimitMB);

    // A few bytes of header may declare any size: refuse what the limit could not hold before
    // a single pixel is read, whatever the format's handler would do.
    const QSize declared = reader.size();
    const qint64 limitBytes = qint64(allocationLimitMB) * 1024 * 1024;
    if (declared.isValid() && qint64(declared.width()) * declared.height() * 4 > limitBytes)
        return QImage();
    if (declared.isValid() && !declared.isEmpty()) {
        const QSize target = coverSize(declared, pixelSize);
        if (target != declared)
            reader.setScaledSize(target);
    }

    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    // A handler that did not know its size beforehand, or ignored the scaled size.
    const QSize target = coverSize(image.size(), pixelSize);
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The form the views paint fastest.
    if (image.format() != QImage::Format_ARGB32_Premultiplied &&
        image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    return image;
}

QCoro::Task<QImage> decodeImageInBackground(QByteArray bytes, QSize pixelSize)
{
    // The future is made in a statement of its own: g++ 12 mishandles temporaries (a capturing
    // lambda) inside a co_await expression.
    QFuture<QImage> decoded = QtConcurrent::run(&ImageLoader::decode, bytes, pixelSize);
    bytes = QByteArray(); // the worker holds its own copy
    co_return co_await decoded;
}

} // namespace quorvane
