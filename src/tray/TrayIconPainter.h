// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QPixmap>

#include <optional>

// The tray icon, drawn from what it shows and nothing else, so the item redraws it only when that
// changes.
namespace TrayIconPainter {

constexpr int size = 64;

struct Face {
    // Live bars, or the plain symbol.
    bool bars = true;
    // One bar per visible provider, in order: its summary's remaining percent, when known.
    QList<std::optional<qint64>> percents;
    // A badge in the corner: an account in trouble, or a window used up, which says more.
    enum class Mark { none, trouble, exhausted };
    Mark mark = Mark::none;

    friend bool operator==(const Face &, const Face &) = default;
};

// The application's symbol, light inside a dark outline, so it shows on light and dark panels alike.
QPixmap symbol();
// The bars, or the symbol when they are off or none of them has a value, with the face's mark.
QPixmap paint(const Face &face);

} // namespace TrayIconPainter
