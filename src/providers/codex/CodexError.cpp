// SPDX-License-Identifier: MIT
#include "CodexError.h"

#include "Characters.h"

using namespace Qt::StringLiterals;

QString description(const CodexError &error)
{
    switch (error.kind) {
    case CodexError::Kind::notFound:
        return u"Codex CLI nebylo nalezeno. Nastav cestu k binárnímu souboru níže."_s;
    case CodexError::Kind::server:
        return u"Codex: "_s + Characters::left(error.serverMessage, 180);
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
