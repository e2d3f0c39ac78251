// SPDX-License-Identifier: MIT
#include "NameElision.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace NameElision {

namespace {

const QString separator = u" · "_s;
const QString ellipsis = u"…"_s;

// A cut never splits a character drawn from two code units.
qsizetype whole(const QString &text, qsizetype at)
{
    return at > 0 && at < text.size() && text.at(at).isLowSurrogate() ? at - 1 : at;
}

qsizetype nextCut(const QString &text, qsizetype at)
{
    ++at;
    return at < text.size() && text.at(at).isLowSurrogate() ? at + 1 : at;
}

// Where `text` first differs from the closest of `others`: the letters before it are all that some
// other name has too.
qsizetype sharedStart(const QString &text, const QStringList &others)
{
    qsizetype longest = 0;
    for (const QString &other : others) {
        if (other == text)
            continue;
        qsizetype same = 0;
        while (same < text.size() && same < other.size() && text.at(same) == other.at(same))
            ++same;
        longest = std::max(longest, same);
    }
    return longest;
}

// The model cut into `room` so that it keeps what tells it from `others`: its start where that
// reaches past the shared letters, otherwise a little of its start, "…", and the rest from the word
// where it differs.
QString cutApart(const QString &model, const QStringList &others, int room, const Measure &measure)
{
    const qsizetype shared = sharedStart(model, others);
    const QString right = cutRight(model, room, measure);
    if (right.size() - ellipsis.size() > shared)
        return right;
    qsizetype from = shared;
    while (from > 0 && !QStringView(u" -_./:").contains(model.at(from - 1)))
        --from;
    if (measure(ellipsis + model.mid(from)) > room)
        from = whole(model, shared);
    const QString rest = model.mid(from);
    if (measure(ellipsis + rest) > room)
        return cutRight(ellipsis + rest, room, measure);
    qsizetype head = 0;
    while (head < from && measure(model.left(nextCut(model, head)) + ellipsis + rest) <= room)
        head = nextCut(model, head);
    return model.left(head) + ellipsis + rest;
}

} // namespace

QString cutRight(const QString &text, int width, const Measure &measure)
{
    if (measure(text) <= width)
        return text;
    // The widest start that fits, found by halving: a font's advance only grows with the letters.
    qsizetype low = 0, high = text.size();
    while (low < high) {
        const qsizetype middle = whole(text, (low + high + 1) / 2);
        if (middle > low && measure(QStringView(text).left(middle).trimmed().toString() + ellipsis) <= width)
            low = middle;
        else if (middle > low)
            high = middle - 1;
        else
            break;
    }
    return QStringView(text).left(whole(text, low)).trimmed().toString() + ellipsis;
}

QString keepingTail(const QString &text, const QString &tail, int width, const Measure &measure)
{
    if (measure(text) <= width)
        return text;
    if (!tail.isEmpty() && text.endsWith(tail) && text.size() > tail.size()) {
        const QString head = text.chopped(tail.size());
        const int room = width - measure(tail);
        // Two letters and the ellipsis at least, or the tail alone would stand for the whole.
        if (room >= measure(head.left(2) + ellipsis))
            return cutRight(head, room, measure) + tail;
    }
    return cutRight(text, width, measure);
}

QString rowName(const QString &name, const QStringList &others, int width, const Measure &measure)
{
    if (measure(name) <= width)
        return name;
    QList<QStringList> peers;
    for (const QString &other : others) {
        if (other != name)
            peers << other.split(separator);
    }
    const QStringList own = name.split(separator);
    const auto everywhere = [&](const QString &part) {
        return !peers.isEmpty() && own.contains(part) &&
               std::ranges::all_of(peers, [&part](const QStringList &other) { return other.contains(part); });
    };
    // What every row of the card says tells none of them apart; the last such part goes first.
    QStringList parts = own;
    for (qsizetype i = parts.size() - 1; i >= 0 && parts.size() > 1; --i) {
        if (!everywhere(parts.at(i)))
            continue;
        parts.removeAt(i);
        if (const QString shorter = parts.join(separator); measure(shorter) <= width)
            return shorter;
    }
    const QString model = parts.first();
    const QString tail = parts.size() > 1 ? separator + parts.mid(1).join(separator) : QString();
    const int room = width - measure(tail);
    if (!tail.isEmpty() && room < measure(model.left(2) + ellipsis))
        return cutRight(parts.join(separator), width, measure);
    // The others' models are what is left of theirs once the shared parts went.
    QStringList otherModels;
    for (const QStringList &other : std::as_const(peers)) {
        const auto first =
            std::ranges::find_if(other, [&](const QString &part) { return !everywhere(part); });
        otherModels << (first != other.end() ? *first : other.first());
    }
    return cutApart(model, otherModels, room, measure) + tail;
}

} // namespace NameElision
