#pragma once

// ImageCache: company logos decoded once per run and kept in memory, so that a row that is
// redrawn or rebuilt never downloads its logo again. At most 200 images; the least recently
// used one goes first. Keys are the URL text exactly as the view received it (no
// normalisation: two spellings of one address are two entries).
//
// It also remembers, for the run, the addresses whose download failed, so that a new view of
// such a logo shows its placeholder without asking again; at most as many as images, the least
// recently marked going first. Storing an image under an address forgets its failure.
//
// One shared instance lives for the whole process; main makes it and publishes it with
// setShared(), and shared() makes one on first use when nobody did. Used on the main thread
// only: the loaders hand their results back to it before touching the cache.

#include <QHash>
#include <QImage>
#include <QString>

#include <list>
#include <optional>
#include <utility>

namespace quorvane {

class ImageCache {
public:
    static constexpr int defaultCountLimit = 200;

    explicit ImageCache(int countLimit = defaultCountLimit);
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The process's cache: the one published with setShared(), else one made on first use.
    static ImageCache* shared();
    // Publishes `cache` (not owned) as the shared one; nullptr goes back to the default. A cache
    // that is destroyed while published stops being the shared one.
    static void setShared(ImageCache* cache);

    // The image stored under `key`; looking it up makes it the most recently used.
    std::optional<QImage> object(const QString& key);
    // Stores `image` under `key` (a null image is not stored), evicting the least recently used
    // entry beyond the count limit.
    void setObject(const QString& key, const QImage& image);

    // Notes that the download of `key` failed.
    void setFailed(const QString& key);
    bool hasFailed(const QString& key) const;
    int failedCount() const;

    bool contains(const QString& key) const;
    int count() const;
    int countLimit() const;
    // Bytes of pixel data held by the stored images.
    qint64 bytesHeld() const;
    // Forgets the images and the failures.
    void removeAll();

private:
    using Entries = std::list<std::pair<QString, QImage>>;
    int m_countLimit;
    Entries m_entries; // most recently used first
    QHash<QString, Entries::iterator> m_index;
    std::list<QString> m_failed; // most recently marked first
    QHash<QString, std::list<QString>::iterator> m_failedIndex;
};

} // namespace quorvane
