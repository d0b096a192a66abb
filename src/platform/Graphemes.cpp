/*
 * Cuts a string after the wanted number of grapheme clusters, stepping from boundary to boundary
 * with Qt's finder.
 */
#include "platform/Graphemes.h"

#include <QTextBoundaryFinder>

namespace quorvane {

QString firstGraphemes(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        // The text ran out before `count` clusters were found. A count of 0 skips the loop and
        // gives an empty string.
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

} // namespace quorvane
