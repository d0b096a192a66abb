#pragma once

// Lists keyed by id (the feed's pages, the auto-apply applications) keep one row per id: the
// merges and the lists' indexes rely on it, and a service page may repeat an entry.

#include <QList>
#include <QSet>

namespace quorvane {

// The first occurrence of each id, in input order; linear in the list length. `T` has a
// 64-bit `id`.
template <typename T> QList<T> dedupedById(const QList<T>& list)
{
    QSet<qint64> seen;
    seen.reserve(list.size());
    QList<T> result;
    result.reserve(list.size());
    for (const T& item : list) {
        if (seen.contains(item.id))
            continue;
        seen.insert(item.id);
        result.append(item);
    }
    return result;
}

} // namespace quorvane
