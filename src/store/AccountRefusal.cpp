// SPDX-License-Identifier: MIT
#include "AccountRefusal.h"

using namespace Qt::StringLiterals;

// Turns each refusal into a Czech sentence for people to read. The switch has no default branch,
// so a compiler can warn when a new enum value lacks its text.
QString description(AccountRefusal refusal)
{
    switch (refusal) {
    case AccountRefusal::folderMissing:
        return u"Složka neexistuje."_s;
    case AccountRefusal::folderAlreadyAdded:
        return u"Tato složka už je přidána."_s;
    case AccountRefusal::nameTaken:
        return u"Účet s tímto názvem už existuje."_s;
    case AccountRefusal::nameEmpty:
        return u"Název účtu nesmí být prázdný."_s;
    case AccountRefusal::nameInvalid:
        // The 40 repeats maxNameLength by hand, so a new limit there needs this text changed too.
        return u"Název účtu smí mít nejvýš 40 znaků a žádné řídicí znaky."_s;
    case AccountRefusal::projectInvalid:
        return u"Projekt Google Cloud smí mít nejvýš 100 znaků a žádné řídicí znaky ani mezery."_s;
    case AccountRefusal::geminiEncryptedStorage:
        return u"Gemini CLI ukládá přihlášení šifrovaně do klíčenky a ta pojme jen jeden účet. Další účet "
               u"Gemini proto nelze přidat."_s;
    case AccountRefusal::defaultNotRemovable:
        return u"Výchozí účet nejde odebrat."_s;
    case AccountRefusal::defaultNotRenamable:
        return u"Výchozí účet nejde přejmenovat."_s;
    case AccountRefusal::unknownAccount:
        return u"Takový účet neexistuje."_s;
    case AccountRefusal::preferencesBusy:
        return u"Nastavení právě mění jiný proces Quotaglass; zkus to znovu."_s;
    case AccountRefusal::preferencesNotWritten:
        return u"Nastavení se nepodařilo uložit; nic se nezměnilo."_s;
    }
    // Reached only by a value outside the enum, which is undefined behaviour in release builds; no
    // caller can count on the empty string below.
    Q_UNREACHABLE();
    return {};
}
