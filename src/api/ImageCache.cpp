/*
 * Keeps two bounded recency lists, one of decoded images and one of failed addresses, both with
 * the most recent entry in front. A hash beside each list maps a key to its list iterator, so a
 * lookup, a move to the front and an eviction need no walk through the list. List and hash must
 * change together: a key is in the hash exactly while its node is in the list.
 */
#include "api/ImageCache.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace quorvane {

namespace {

ImageCache* s_published = nullptr;

// The loaders hand their results back to the main thread before storing them.
bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

ImageCache& defaultCache()
{
    static ImageCache cache;
    return cache;
}

} // namespace

// A limit of zero or less becomes 1; otherwise an insert would evict the entry it had just added.
ImageCache::ImageCache(int countLimit) : m_countLimit(std::max(1, countLimit)) {}

ImageCache::~ImageCache()
{
    if (s_published == this)
        s_published = nullptr;
}

ImageCache* ImageCache::shared()
{
    return s_published ? s_published : &defaultCache();
}

void ImageCache::setShared(ImageCache* cache)
{
    s_published = cache;
}

std::optional<QImage> ImageCache::object(const QString& key)
{
    Q_ASSERT(onMainThread());
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return std::nullopt;
    // splice relinks the node without copying it, so the iterator kept in the index stays valid.
    m_entries.splice(m_entries.begin(), m_entries, found.value());
    return m_entries.front().second;
}

void ImageCache::setObject(const QString& key, const QImage& image)
{
    Q_ASSERT(onMainThread());
    if (image.isNull())
        return;
    if (const auto failed = m_failedIndex.constFind(key); failed != m_failedIndex.constEnd()) {
        // The list node goes first, because its iterator is read from the hash entry that the next
        // line removes.
        m_failed.erase(failed.value());
        m_failedIndex.erase(failed);
    }
    const auto found = m_index.constFind(key);
    if (found != m_index.constEnd()) {
        found.value()->second = image;
        m_entries.splice(m_entries.begin(), m_entries, found.value());
        return;
    }
    m_entries.emplace_front(key, image);
    m_index.insert(key, m_entries.begin());
    while (int(m_entries.size()) > m_countLimit) {
        // The index entry goes first: its key is read from the node that pop_back destroys.
        m_index.remove(m_entries.back().first);
        m_entries.pop_back();
    }
}

void ImageCache::setFailed(const QString& key)
{
    Q_ASSERT(onMainThread());
    if (const auto found = m_failedIndex.constFind(key); found != m_failedIndex.constEnd()) {
        m_failed.splice(m_failed.begin(), m_failed, found.value());
        return;
    }
    m_failed.push_front(key);
    m_failedIndex.insert(key, m_failed.begin());
    while (int(m_failed.size()) > m_countLimit) {
        m_failedIndex.remove(m_failed.back());
        m_failed.pop_back();
    }
}

// Asking does not refresh the entry's place in the eviction order; another setFailed() does.
bool ImageCache::hasFailed(const QString& key) const
{
    return m_failedIndex.contains(key);
}

int ImageCache::failedCount() const
{
    return int(m_failed.size());
}

bool ImageCache::contains(const QString& key) const
{
    return m_index.contains(key);
}

int ImageCache::count() const
{
    return int(m_entries.size());
}

int ImageCache::countLimit() const
{
    return m_countLimit;
}

qint64 ImageCache::bytesHeld() const
{
    qint64 bytes = 0;
    for (const auto& entry : m_entries)
        bytes += entry.second.sizeInBytes();
    return bytes;
}

void ImageCache::removeAll()
{
    m_index.clear();
    m_entries.clear();
    m_failedIndex.clear();
    m_failed.clear();
}

} // namespace quorvane
