// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QSettings>
#include <QStringList>

// `quotaglass account list [--json] | add PROVIDER FOLDER [--name NAME] [--project ID] |
// rename KEY NAME | remove KEY`. Refusals exit 1 with their text on stderr, usage errors 2.
namespace AccountCommand {

int run(const QStringList &arguments);
int run(const QStringList &arguments, QSettings &settings);

QJsonObject json(QSettings &settings);
QString plainText(QSettings &settings);

} // namespace AccountCommand
