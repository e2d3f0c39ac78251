// SPDX-License-Identifier: MIT
#pragma once

#include "ProviderDescriptor.h"

#include <QString>

// `quotaglass WORD connect | disconnect`: sets up or removes the connection of the provider whose
// command WORD is (its default account's), and prints what the store says of it.
namespace ConnectionCommand {

bool isAction(const QString &word);
// Exit 0 when the source ends connected for `connect` and disconnected for `disconnect`, else 1.
int run(const ProviderDescriptor &provider, const QString &action);

} // namespace ConnectionCommand
