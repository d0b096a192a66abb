#pragma once

// CachedAsyncImage: the QML view of a remote logo, with a caller-supplied placeholder until the
// image is there.
//
//   import Quorvane.Images
//   Item {
//       width: 40; height: 40; clip: true        // the caller's frame and clipping
//       CachedAsyncImage {
//           anchors.fill: parent
//           url: logoUrl
//           placeholder: Component { Rectangle { color: "#eee" } }
//       }
//   }
//
// It draws the image covering its frame with the aspect ratio kept (PreserveAspectCrop) and the
// placeholder (sized to the frame) whenever there is no image. When the placeholder comes on
// screen (the item is visible in a window) it loads:
//   1. an empty url: nothing, the view is not failed;
//   2. a load already running for this view: nothing;
//   3. a view that failed: nothing (a view never retries the URL that failed for it);
//   4. a URL in the shared ImageCache: shown at once, without a request;
//   5. a URL whose download failed earlier in the run (the cache remembers it): failed,
//      without a request;
//   6. a URL that another view is downloading: loading until that download ends, then as in
//      4 or 5 (one request for all the views of an address on screen together);
//   7. a URL that does not parse: failed;
//   8. otherwise the ImageLoader downloads and decodes it at the frame size times the device
//      pixel ratio; back on the main thread the image is stored in the cache and shown, or the
//      failure is noted in the cache and the view is failed.
// A new url is a new image: the view forgets the old one's image and failure and loads again.
//
// `status` is CachedAsyncImage.Empty, .Loading, .Shown or .Failed; `isLoading` and `hasFailed`
// mirror it.

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>

#include <QCoroTask>

class QQmlComponent;

namespace quorvane {

class ImageCache;
class ImageLoader;

class CachedAsyncImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(
        QQmlComponent* placeholder READ placeholder WRITE setPlaceholder NOTIFY placeholderChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY statusChanged)
    Q_PROPERTY(bool hasFailed READ hasFailed NOTIFY statusChanged)
public:
    enum Status { Empty, Loading, Shown, Failed };
    Q_ENUM(Status)

    explicit CachedAsyncImage(QQuickItem* parent = nullptr);
    ~CachedAsyncImage() override;

    QString url() const;
    void setUrl(const QString& url);
    QQmlComponent* placeholder() const;
    void setPlaceholder(QQmlComponent* component);
    Status status() const;
    bool isLoading() const;
    bool hasFailed() const;
    // The decoded image drawn; null while there is none.
    QImage image() const;
    // The placeholder item made from `placeholder`; nullptr while none exists.
    QQuickItem* placeholderItem() const;

    void paint(QPainter* painter) override;

signals:
    void urlChanged();
    void placeholderChanged();
    void statusChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    void setStatus(Status status);
    void updatePlaceholder();
    void scheduleLoad();
    bool placeholderOnScreen() const;
    void load();
    QCoro::Task<> download(QString url, QSize pixelSize, quint64 generation);

    QString m_url;
    QPointer<QQmlComponent> m_placeholder;
    QPointer<QQuickItem> m_placeholderItem;
    QImage m_image;
    Status m_status = Empty;
    bool m_failed = false;
    bool m_loading = false;
    quint64 m_generation = 0;
};

// Registers CachedAsyncImage in the "Quorvane.Images" 1.0 module; the views load through
// `loader` and keep images in `cache`, which is also published as ImageCache::shared(). Both
// must outlive the views. Call after the QGuiApplication exists and before QML that imports the
// module is loaded; calling it again (tests) switches the views made afterwards to the new pair.
void registerImageTypes(ImageCache& cache, ImageLoader& loader);

} // namespace quorvane
