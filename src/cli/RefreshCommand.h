// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// `quotaglass refresh` (a status bar's on-click): asks the running tray for a refresh cycle, or
// runs one of its own when no tray answers. Prints nothing.
namespace RefreshCommand {

int run(const QStringList &arguments);

} // namespace RefreshCommand
