// SPDX-License-Identifier: MIT
#include "TextSizes.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>

namespace TextSizes {

namespace {

// A panel's texts fill a few hundred; texts that age ("před 2 minutami") would add more without end.
constexpr qsizetype mostKept = 512;

// What of a font decides its metrics. Not the font itself: a kept font would keep its glyphs.
struct FontIdentity {
    QStringList families;
    QString styleName;
    // A font is sized in points or in pixels, and Qt reports -1 for the one not in use.
    qreal points = 0;
    int pixels = 0;
    int weight = 0;
    int style = 0;
    int stretch = 0;
    int strategy = 0;
    int hinting = 0;
    int capitalization = 0;
    // Five on-off properties packed into one number, one bit each, kerning and fixed pitch among
    // them.
    int decorations = 0;
    int letterSpacingType = 0;
    qreal letterSpacing = 0;
    qreal wordSpacing = 0;
    // The same point size covers more pixels at a higher resolution, so sizes measured at another
    // dpi must not match.
    qreal dpi = 0;
    bool operator==(const FontIdentity &) const = default;
};

// The values are matched to the fields of FontIdentity by position, so both lists must keep the
// same order. With no application or screen the dpi counts as 0.
FontIdentity identity(const QFont &font)
{
    const QScreen *screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return {font.families(),
            font.styleName(),
            font.pointSizeF(),
            font.pixelSize(),
            int(font.weight()),
            int(font.style()),
            font.stretch(),
            int(font.styleStrategy()),
            int(font.hintingPreference()),
            int(font.capitalization()),
            int(font.underline()) | int(font.overline()) << 1 | int(font.strikeOut()) << 2 |
                int(font.kerning()) << 3 | int(font.fixedPitch()) << 4,
            int(font.letterSpacingType()),
            font.letterSpacing(),
            font.wordSpacing(),
            screen ? screen->logicalDotsPerInchY() : 0.0};
}

struct Key {
    FontIdentity font;
    QString text;
    Measure what;
    Shape shape;
    bool operator==(const Key &) const = default;
};

// Some font fields, such as hinting and letter spacing, are left out of the hash. Equal keys still
// hash alike, and keys differing only there share a hash and are told apart by operator==.
size_t qHash(const Key &key, size_t seed = 0)
{
    const FontIdentity &font = key.font;
    seed = qHashMulti(seed, font.families, font.styleName, font.points, font.pixels, font.weight, font.style,
                      font.stretch, font.decorations, key.text, int(key.what));
    return qHashRange(key.shape.begin(), key.shape.end(), seed);
}

struct Cache {
    QHash<Key, QSize> sizes;
    bool watched = false;
};

// The first call may come before the application object exists, so connecting is tried on each
// call until it succeeds once.
Cache &cache()
{
    static Cache instance;
    if (!instance.watched && qGuiApp) {
        // Fonts installed or removed measure the same texts anew.
        QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp,
                         [] { cache().sizes.clear(); });
        instance.watched = true;
    }
    return instance;
}

} // namespace

// Runs `measure` only when the key is new. Whatever else affects the size must be in `shape`, or a
// stale answer comes back.
QSize cached(const QFont &font, const QString &text, Measure what, const Shape &shape,
             const std::function<QSize()> &measure)
{
    Key key{identity(font), text, what, shape};
    QHash<Key, QSize> &sizes = cache().sizes;
    if (const auto found = sizes.constFind(key); found != sizes.constEnd())
        return *found;
    const QSize size = measure();
    // At 512 entries the whole table is dropped, and the new size becomes its first entry.
    if (sizes.size() >= mostKept)
        sizes.clear();
    sizes.insert(std::move(key), size);
    return size;
}

// Collects the label properties that affect its size besides font and text, so changing one, such
// as the indent, leads to a new key.
QSize ofLabel(const QLabel &label, Measure what, const std::function<QSize()> &measure)
{
    const QMargins margins = label.contentsMargins();
    const Shape shape{margins.left(),         margins.top(),         margins.right(),
                      margins.bottom(),       label.margin(),        label.indent(),
                      int(label.alignment()), int(label.wordWrap()), label.frameWidth(),
                      int(label.textFormat())};
    return cached(label.font(), label.text(), what, shape, measure);
}

qsizetype size()
{
    return cache().sizes.size();
}

} // namespace TextSizes

PlainLabel::PlainLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

QSize PlainLabel::sizeHint() const
{
    // A picture or rich text is measured by the label itself.
    if (textFormat() != Qt::PlainText || !pixmap().isNull())
        return QLabel::sizeHint();
    // The qualified call reaches the base class; a plain sizeHint() would come back here without
    // end.
    return TextSizes::ofLabel(*this, TextSizes::Measure::labelHint, [this] { return QLabel::sizeHint(); });
}

QSize PlainLabel::minimumSizeHint() const
{
    if (textFormat() != Qt::PlainText || !pixmap().isNull())
        return QLabel::minimumSizeHint();
    // A separate Measure value keeps this answer apart from the size hint of the same label.
    return TextSizes::ofLabel(*this, TextSizes::Measure::labelLeast,
                              [this] { return QLabel::minimumSizeHint(); });
}
