// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// The headless mode: `quotaglass status [--json | --waybar]` and the other commands, each a file of
// its own. Registers nothing and sends no telemetry.
namespace CommandLine {

enum ExitCode { success = 0, failed = 1, usageError = 2 };

bool isCommand(const QString &firstArgument);
// Whether `arguments` (the program's name first) start the tray application; everything else
// (commands, --help, --version, unknown words and options) goes to `run`.
bool startsTray(const QStringList &arguments);
int run(const QStringList &arguments);

} // namespace CommandLine
