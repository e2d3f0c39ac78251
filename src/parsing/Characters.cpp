// SPDX-License-Identifier: MIT
#include "Characters.h"

#include <QTextBoundaryFinder>

namespace Characters {

// Walks a text by grapheme boundaries to count its characters or cut a prefix, stopping once the
// limit settles the answer.
qsizetype count(const QString &text, qsizetype stopAfter)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (n <= stopAfter && finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QString left(const QString &text, qsizetype characters)
{
    // A character takes at least one UTF-16 unit, so a text this short cannot exceed the limit.
    if (text.size() <= characters)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype n = 0; n < characters; ++n) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    return text.left(end);
}

} // namespace Characters
