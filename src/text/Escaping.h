// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Server texts end up in terminals, bars and tooltips: each place makes them safe in one way, made here.
namespace Escaping {

// No escape sequence, bell or line break of a server's reaches a terminal: every control
// character becomes U+FFFD.
QString printable(QString text);
// For texts read as markup (Pango in status bars, a tray host's tooltip): & < > as entities.
QString markup(const QString &text);

} // namespace Escaping
