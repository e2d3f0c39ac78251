// SPDX-License-Identifier: MIT
#pragma once

#include "ProviderDescriptor.h"

#include <QList>

// Every provider's descriptor: what the rest of the program knows of the providers, in one list.
namespace ProviderRegistry {

// In provider order.
const QList<const ProviderDescriptor *> &all();
const ProviderDescriptor &descriptor(QuotaProvider provider);
// The provider whose connection command is `word`, if one is.
const ProviderDescriptor *withConnectionCommand(const QString &word);

} // namespace ProviderRegistry
