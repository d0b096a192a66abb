#pragma once

#include <QStringView>

namespace quorvane {

// The top-level "type" of a socket frame as far as it can be read without parsing the rest:
// the text of the first top-level member "type" when it is a string without escapes. Empty
// when the frame does not show one that way (escapes, another kind of value, not an object),
// in which case only a full parse can tell. The result points into `text`.
//
// Cheap enough to run on every frame of a flood: one pass, no allocation, nesting walked by
// depth rather than by recursion.
QStringView peekFrameType(QStringView text);

} // namespace quorvane
