// SPDX-License-Identifier: MIT
#include "BridgeError.h"

using namespace Qt::StringLiterals;

// Maps each bridge error to a Czech sentence that says what is wrong and, for several of them,
// what to do next.
QString description(BridgeError error)
{
    switch (error) {
    case BridgeError::notConnected:
        return u"Antigravity CLI ještě není propojeno."_s;
    case BridgeError::noSignal:
        return u"Čekám na data. Po propojení restartuj Antigravity CLI a spusť jednu akci."_s;
    case BridgeError::pythonMissing:
        return u"Chybí Python 3. Nainstaluj jej nebo ověř, že je python3 v PATH."_s;
    case BridgeError::existingHook:
        return u"V Antigravity už je nastavený vlastní statusLine skript. Kvůli bezpečnosti ho nepřepíšu."_s;
    case BridgeError::invalidSettings:
        return u"Soubor nastavení Antigravity nemá platný formát JSON. Nebyl změněn."_s;
    case BridgeError::notInstalled:
        return u"Antigravity CLI zatím není nainstalované. Propoj ho, až ho nainstaluješ."_s;
    }
    // The switch has no default, so compilers that warn about unhandled enumerators can point at a
    // new one without a text. Reaching this line is undefined behaviour.
    Q_UNREACHABLE();
    return {};
}

FetchError::Kind fetchErrorKind(BridgeError error)
{
    switch (error) {
    case BridgeError::notConnected:
        return FetchError::Kind::notConnected;
    case BridgeError::notInstalled:
    case BridgeError::pythonMissing:
        return FetchError::Kind::notInstalled;
    default:
        return FetchError::Kind::other;
    }
}
