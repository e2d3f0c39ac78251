// SPDX-License-Identifier: MIT
#pragma once

class QCommandLineParser;

// Which arguments start the tray (`CommandLine::startsTray`), apart from the commands, so that the tray
// application links this rule and none of the commands.
namespace CommandLine {

// The options QApplication takes for itself ("-platform xcb", a session manager's "-session id"),
// accepted and not shown.
void addToolkitOptions(QCommandLineParser &parser);

} // namespace CommandLine
