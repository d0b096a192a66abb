#include "api/CachedAsyncImage.h"

#include "api/ImageCache.h"
#include "api/ImageLoader.h"

#include <QHash>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <cmath>

namespace quorvane {

namespace {

// The loader the views use, set by registerImageTypes(); the cache is ImageCache::shared().
ImageLoader* s_loader = nullptr;

// The downloads under way, by address. Views of an address that is being fetched wait for it
// instead of asking again (rows of one company come on screen together); its object is
// destroyed once the result is in the cache, which is their signal to look there.
QHash<QString, QObject*> s_pending;

// Registers a download for its whole run, however the run ends.
class PendingDownload {
public:
    explicit PendingDownload(QString url) : m_url(std::move(url))
    {
        s_pending.insert(m_url, &m_done);
    }
    ~PendingDownload()
    {
        if (s_pending.value(m_url) == &m_done)
            s_pending.remove(m_url);
    }
    PendingDownload(const PendingDownload&) = delete;
    PendingDownload& operator=(const PendingDownload&) = delete;

private:
    QString m_url;
    QObject m_done;
};

} // namespace

CachedAsyncImage::CachedAsyncImage(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

CachedAsyncImage::~CachedAsyncImage() = default;

QString CachedAsyncImage::url() const
{
    return m_url;
}

void CachedAsyncImage::setUrl(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
    // Another image: what this view knew of the old one (its image, its failure, a download
    // still running for it) no longer applies.
    ++m_generation;
    m_image = QImage();
    m_loading = false;
    m_failed = false;
    setStatus(Empty);
    emit urlChanged();
    updatePlaceholder();
    update();
    scheduleLoad();
}

QQmlComponent* CachedAsyncImage::placeholder() const
{
    return m_placeholder.data();
}

void CachedAsyncImage::setPlaceholder(QQmlComponent* component)
{
    if (component == m_placeholder)
        return;
    m_placeholder = component;
    if (m_placeholderItem)
        m_placeholderItem->deleteLater();
    m_placeholderItem = nullptr;
    emit placeholderChanged();
    updatePlaceholder();
}

CachedAsyncImage::Status CachedAsyncImage::status() const
{
    return m_status;
}

bool CachedAsyncImage::isLoading() const
{
    return m_loading;
}

bool CachedAsyncImage::hasFailed() const
{
    return m_failed;
}

QImage CachedAsyncImage::image() const
{
    return m_image;
}

QQuickItem* CachedAsyncImage::placeholderItem() const
{
    return m_placeholderItem.data();
}

void CachedAsyncImage::paint(QPainter* painter)
{
    if (m_image.isNull())
        return;
    const QRectF frame = boundingRect();
    if (frame.isEmpty())
        return;
    // Cover the frame with the aspect ratio kept: the part of the image that overflows the
    // frame's shape is cut evenly from both sides.
    const QSizeF imageSize = m_image.size();
    const qreal scale =
        std::max(frame.width() / imageSize.width(), frame.height() / imageSize.height());
    const QSizeF visible(frame.width() / scale, frame.height() / scale);
    const QRectF source(QPointF((imageSize.width() - visible.width()) / 2,
                                (imageSize.height() - visible.height()) / 2),
                        visible);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(frame, m_image, source);
}

void CachedAsyncImage::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    updatePlaceholder();
    scheduleLoad();
}

void CachedAsyncImage::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        scheduleLoad();
}

void CachedAsyncImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (m_placeholderItem)
        m_placeholderItem->setSize(newGeometry.size());
    if (newGeometry.size() != oldGeometry.size())
        scheduleLoad();
}

void CachedAsyncImage::updatePolish()
{
    QQuickPaintedItem::updatePolish();
    if (placeholderOnScreen())
        load();
}

void CachedAsyncImage::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void CachedAsyncImage::updatePlaceholder()
{
    const bool wanted = m_image.isNull();
    if (!wanted) {
        if (m_placeholderItem)
            m_placeholderItem->setVisible(false);
        return;
    }
    if (!m_placeholderItem && m_placeholder && isComponentComplete()) {
        QQmlContext* context = m_placeholder->creationContext();
        if (!context)
            context = qmlContext(this);
        QObject* object = m_placeholder->beginCreate(context);
        auto* item = qobject_cast<QQuickItem*>(object);
        if (!item) {
            if (object)
                m_placeholder->completeCreate();
            delete object;
            return;
        }
        // Owned by this view, so that it goes with it whatever QML's ownership heuristics say.
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
        item->setParent(this);
        item->setParentItem(this);
        item->setSize(size());
        m_placeholder->completeCreate();
        m_placeholderItem = item;
    }
    if (m_placeholderItem)
        m_placeholderItem->setVisible(true);
}

void CachedAsyncImage::scheduleLoad()
{
    // The load runs once the window lays the scene out (updatePolish), when the frame's size is
    // known: that is when the placeholder comes on screen.
    if (placeholderOnScreen())
        polish();
}

bool CachedAsyncImage::placeholderOnScreen() const
{
    return isComponentComplete() && window() && isVisible() && m_image.isNull() && width() > 0 &&
           height() > 0;
}

void CachedAsyncImage::load()
{
    if (m_url.isEmpty())
        return;
    if (m_loading)
        return;
    if (m_failed)
        return;
    if (std::optional<QImage> cached = ImageCache::shared()->object(m_url)) {
        m_image = *cached;
        setStatus(Shown);
        updatePlaceholder();
        update();
        return;
    }
    if (ImageCache::shared()->hasFailed(m_url)) {
        m_failed = true;
        setStatus(Failed);
        return;
    }
    if (QObject* pending = s_pending.value(m_url)) {
        m_loading = true;
        setStatus(Loading);
        const quint64 generation = m_generation;
        connect(pending, &QObject::destroyed, this, [this, generation] {
            if (m_generation != generation)
                return;
            m_loading = false;
            load();
        });
        return;
    }
    const QUrl parsed(m_url, QUrl::StrictMode);
    if (!parsed.isValid() || !s_loader) {
        m_failed = true;
        setStatus(Failed);
        return;
    }
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixelSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    m_loading = true;
    setStatus(Loading);
    download(m_url, pixelSize, m_generation);
}

QCoro::Task<> CachedAsyncImage::download(QString url, QSize pixelSize, quint64 generation)
{
    QPointer<CachedAsyncImage> self(this);
    PendingDownload pending(url);
    const QImage image = co_await s_loader->load(url, pixelSize);
    // Back on the main thread. The image, or its failure, is worth keeping even when this view
    // has gone or has moved on to another URL: the next view of this URL draws it, or its
    // placeholder, without a request.
    if (image.isNull())
        ImageCache::shared()->setFailed(url);
    else
        ImageCache::shared()->setObject(url, image);
    if (!self || self->m_generation != generation)
        co_return;
    self->m_loading = false;
    if (image.isNull()) {
        self->m_failed = true;
        self->setStatus(Failed);
        co_return;
    }
    self->m_image = image;
    self->setStatus(Shown);
    self->updatePlaceholder();
    self->update();
}

void registerImageTypes(ImageCache& cache, ImageLoader& loader)
{
    ImageCache::setShared(&cache);
    s_loader = &loader;
    static const bool registered = [] {
        qmlRegisterType<CachedAsyncImage>("Quorvane.Images", 1, 0, "CachedAsyncImage");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace quorvane
