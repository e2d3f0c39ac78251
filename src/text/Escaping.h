// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Server texts end up in terminals, bars and tooltips: each place makes them safe in one way, made here.
namespace Escaping {

// No escape sequence, bell or line break of a server's reaches a terminal: every control
// character becomes U+FFFD.
QString printable(QString text);
// A text field of a CSV file: printable, and one that starts like a spreadsheet formula (= + - @, a
// tab or a carriage return) gets a leading single quote, so it stays text.
QString csvText(const QString &text);
// For texts read as markup (Pango in status bars, a tray host's tooltip): & < > as entities.
QString markup(const QString &text);

} // namespace Escaping
