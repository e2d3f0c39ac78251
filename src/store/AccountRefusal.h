// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Why an account was not added, renamed or removed; nothing was stored.
enum class AccountRefusal {
    folderMissing,
    folderAlreadyAdded,
    nameTaken,
    nameEmpty,
    nameInvalid,
    projectInvalid,
    geminiEncryptedStorage,
    defaultNotRemovable,
    defaultNotRenamable,
    unknownAccount,
    preferencesBusy,
    preferencesNotWritten,
};

QString description(AccountRefusal refusal);
