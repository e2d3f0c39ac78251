// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDateTime>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>

// `quotaglass status [--json | --waybar] [--fresh] [--follow]`: the running tray's readings when
// it answers, else those of one refresh cycle of our own.
namespace StatusCommand {

enum class Format { text, json, waybar };

int run(const QStringList &arguments);

// One refresh cycle of our own, written to the history as the tray's are; "source": "fetched".
QJsonObject fetched(QSettings &settings);

// What is printed for `document`: one line of JSON, or the text block (followed by an empty line
// when `separated`, as `--follow` prints one block after the other).
QByteArray formatted(const QJsonObject &document, Format format, const QDateTime &now,
                     bool separated = false);

// One line on standard error: the readings of a refresh of ours were not kept in the history, and why.
void sayNotWritten(const QString &reason);

// The session bus when there is one to reach; never one started for us (the autolaunch of a bus
// where none is configured would be a child of ours).
QDBusConnection sessionBus();

} // namespace StatusCommand
