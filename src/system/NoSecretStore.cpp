// SPDX-License-Identifier: MIT
#include "NoSecretStore.h"

// Hands every caller the same store, built on first use.
const SecretStore &SecretStore::platform()
{
    static const NoSecretStore store;
    return store;
}
