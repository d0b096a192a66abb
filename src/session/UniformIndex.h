#pragma once

#include <QtGlobal>

#include <limits>

namespace quorvane {

// An index in [0, count) from uniform 64-bit draws without modulo bias: a draw that falls in the
// incomplete block at the top of the 64-bit range is discarded and another is taken.
//
//   const quint64 i = uniformIndex(70, [] { return QRandomGenerator::system()->generate64(); });
template <typename Draw> quint64 uniformIndex(quint64 count, Draw&& draw)
{
    Q_ASSERT(count > 0);
    constexpr quint64 max = std::numeric_limits<quint64>::max();
    // 2^64 mod count: the number of top values that would favour the low indexes.
    const quint64 excess = (max % count + 1) % count;
    const quint64 highestAccepted = max - excess;
    for (;;) {
        const quint64 value = draw();
        if (value <= highestAccepted)
            return value % count;
    }
}

} // namespace quorvane
