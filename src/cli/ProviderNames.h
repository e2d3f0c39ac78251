// SPDX-License-Identifier: MIT
#pragma once

#include "ProviderDescriptor.h"

#include <QStringList>

// The providers as the commands' help and messages name them.
namespace ProviderNames {

// Their raw values in provider order: all of them, or those `keep` holds to.
QStringList list(bool (*keep)(const ProviderDescriptor &) = nullptr);
// "codex, claude or gemini"
QString alternatives(const QStringList &names);

} // namespace ProviderNames
