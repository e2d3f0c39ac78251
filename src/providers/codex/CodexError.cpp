// SPDX-License-Identifier: MIT
#include "CodexError.h"

#include "Characters.h"
#include "ShellWords.h"

using namespace Qt::StringLiterals;

namespace {

// The server's own words for a signed-out account, whatever its version capitalises.
bool isSignedOut(const QString &serverMessage)
{
    return serverMessage.contains("authentication required"_L1, Qt::CaseInsensitive);
}

} // namespace

QString description(const CodexError &error)
{
    switch (error.kind) {
    case CodexError::Kind::notFound:
        return u"Codex CLI nebylo nalezeno. Nastav cestu k binárnímu souboru v Nastavení."_s;
    case CodexError::Kind::server: {
        const QString server = u"Codex: "_s + Characters::left(error.serverMessage, 180);
        if (!isSignedOut(error.serverMessage))
            return server;
        const QString login =
            error.accountFolder.isEmpty()
                ? u"codex login"_s
                : u"CODEX_HOME="_s + ShellWords::quoted(error.accountFolder) + u" codex login"_s;
        return u"Přihlas se v Codex CLI: "_s + login + u". "_s + server;
    }
    case CodexError::Kind::timedOut:
        return u"Codex neodpověděl do 15 sekund."_s;
    case CodexError::Kind::connectionClosed:
        return u"Spojení s Codex CLI bylo ukončeno."_s;
    case CodexError::Kind::invalidData:
        return u"Příliš velká odpověď Codex CLI."_s;
    }
    Q_UNREACHABLE();
    return {};
}

FetchError::Kind fetchErrorKind(const CodexError &error)
{
    return error.kind == CodexError::Kind::notFound ? FetchError::Kind::notInstalled
                                                    : FetchError::Kind::other;
}
