// SPDX-License-Identifier: MIT
#include "ClaudeClientError.h"

using namespace Qt::StringLiterals;

QString description(ClaudeClientError error)
{
    switch (error) {
    case ClaudeClientError::signInRequired:
        return u"Přihlas se v Claude Code přes claude auth login (Claude Pro/Max/Team). Přihlášení chybí "
               u"nebo "
               u"vypršelo; API klíč nestačí."_s;
    case ClaudeClientError::keychainPermissionRequired:
        return u"Povol přístup k přihlášení Claude v klíčence tlačítkem pod kartou."_s;
    case ClaudeClientError::credentialsUnavailable:
        return u"Přihlášení Claude nelze bezpečně načíst z klíčenky. Ověř přihlášení v Claude Code."_s;
    case ClaudeClientError::rateLimited:
        return u"Claude omezilo počet dotazů. Další pokus proběhne po prodlevě."_s;
    case ClaudeClientError::accessDenied:
        return u"Účet Claude nemá přístup ke kvótám. Ověř předplatné a přihlášení přes Claude Code."_s;
    case ClaudeClientError::connectionFailed:
        return u"Spojení se službou Claude selhalo nebo vypršel časový limit."_s;
    case ClaudeClientError::invalidResponse:
        return u"Claude vrátilo neplatný formát dat."_s;
    case ClaudeClientError::unavailable:
        return u"Kvóty Claude se nyní nepodařilo načíst."_s;
    case ClaudeClientError::keyringNotBuilt:
        return u"Tato sestava Quotaglass nečte klíčenku a soubor ~/.claude/.credentials.json chybí. "
               u"Přihlas se v Claude Code přes claude auth login, nebo nastav CLAUDE_CONFIG_DIR."_s;
    }
    Q_UNREACHABLE();
    return {};
}

FetchError::Kind fetchErrorKind(ClaudeClientError error)
{
    switch (error) {
    case ClaudeClientError::signInRequired:
        return FetchError::Kind::notSignedIn;
    case ClaudeClientError::keychainPermissionRequired:
        return FetchError::Kind::needsPrompt;
    default:
        return FetchError::Kind::other;
    }
}
