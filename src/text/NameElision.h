// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// How a name too long for its room is cut, whatever measures it: the panel gives a font's advance,
// so the rule itself needs no font.
namespace NameElision {

using Measure = std::function<int(const QString &)>;

// The longest start of `text` that fits `width` with "…" after it, or "…" alone.
QString cutRight(const QString &text, int width, const Measure &measure);

// `text` whose end `tail` is never cut while the rest still shows a few letters ("Historie · Google
// Gem… · Práce"); any other text is cut at its right.
QString keepingTail(const QString &text, const QString &tail, int width, const Measure &measure);

// A reading's name ("gemini-2.5-pro · REQUESTS") among the names of its card's other rows. Where it
// does not fit, the parts every row has go first, then its first part, the model, is cut so that it
// still reads apart from the others' (in the middle where their starts are the same); the parts that
// tell rows apart, such as the window, are kept whole as long as anything else can give way.
QString rowName(const QString &name, const QStringList &others, int width, const Measure &measure);

} // namespace NameElision
