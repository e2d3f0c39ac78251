// SPDX-License-Identifier: MIT
#pragma once

#include "Account.h"
#include "AccountIdentity.h"
#include "Clock.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QuotaSource;

// Where a tool leaves traces of being used, here or by another of its processes: files it writes
// as it is used, and folders whose newest files it appends to (a session's log). What our own fetch
// writes is none of them.
struct ToolActivity {
    QStringList files{};
    QStringList folders{};
};

// The fixed facts of one provider beside its `QuotaProvider` value: how it is shown, where its
// accounts live, what the settings and the commands say of it, and how its sources are made. The
// store, the panel, the texts and the commands read them through `ProviderRegistry`.
struct ProviderDescriptor {
    QuotaProvider provider{};

    // Its part of the tray's summary: "C 30%".
    QString summaryLabel{};
    // Its card: a symbol of resources/icons, and the line under the title.
    QString icon{};
    QString subtitle{};

    // Its default account's folder: the variable's value, else `usualFolder` in the home (empty:
    // the home itself). Without a variable it keeps no folder of accounts.
    QString folderVariable{};
    QString usualFolder{};
    // The folder its tool keeps inside an account's folder: given, it stands for the one above it.
    QString innerFolder{};

    // An added account: what the add page's button says, and the label of the one setting such an
    // account may carry beside its folder (empty: none), with that setting's help on the command line.
    QString shortTitle{};
    QString projectLabel{};
    QString projectHelp{};
    // Signing in to a folder in a terminal: `signInCommand` with the folder in `folderVariable`,
    // and `signInUnsets` (a variable that would take the sign-in elsewhere) removed first.
    QString signInCommand{};
    QString signInUnsets{};
    // Whether a further account would share one sign-in with all the others, as things are now.
    bool (*sharesOneSignIn)() = nullptr;
    // Who is signed in to an account, from its tool's own files.
    std::optional<AccountIdentity> (*identity)(const Account &account) = nullptr;

    // The settings: where its visibility switch stands (they follow an order of their own), the
    // field for its executable, and the note on signing in, under that field where there is one.
    int visibilityPosition = 0;
    struct ExecutableField {
        QString key{}, label{}, placeholder{}, objectName{}, accessibleName{};
    };
    std::optional<ExecutableField> executableField{};
    QString settingsNote{};

    // The command that connects and disconnects its default account (`quotaglass WORD connect`);
    // empty where its source needs no connection.
    QString connectionCommand{};

    // Its default account's source; an added account's, where it takes added accounts.
    std::unique_ptr<QuotaSource> (*defaultSource)(QSettings &settings, const Clock &clock) = nullptr;
    std::unique_ptr<QuotaSource> (*addedSource)(const Account &account, QSettings &settings,
                                                const Clock &clock) = nullptr;

    // Where its tool shows being used in an account's folder; none: it cannot tell, and counts as
    // always in use.
    ToolActivity (*activity)(const QString &folder) = nullptr;

    bool acceptsAddedAccounts() const { return addedSource != nullptr; }
};
