#pragma once

#include <QString>

namespace quorvane {

// The first `count` user-perceived characters (grapheme clusters) of `text`, so that a cut never
// splits an emoji or a letter from its accents. All of `text` when it has no more.
QString firstGraphemes(const QString& text, int count);

} // namespace quorvane
