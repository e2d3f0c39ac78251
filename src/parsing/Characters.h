// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// User-perceived characters (grapheme clusters), which the length limits of the texts count,
// so that a limit never splits a surrogate pair or a combining sequence.
namespace Characters {

// Counting stops once the count exceeds `stopAfter`.
qsizetype count(const QString &text, qsizetype stopAfter);
QString left(const QString &text, qsizetype characters);

} // namespace Characters
