// SPDX-License-Identifier: MIT
#include "GeminiError.h"

using namespace Qt::StringLiterals;

// Translates Gemini failures in two steps: the helper's text codes become GeminiError values, and
// each value becomes a Czech sentence that tells the user what to do. Codes are compared exactly,
// including case. The missing CLI, node or helper, a failed launch and invalid data have no code
// here, since our own side detects them before or around the helper's answer. A time-out can come
// from either side and reads the same.
GeminiError geminiErrorFromCode(const QString &code)
{
    if (code == u"authentication")
        return GeminiError::authentication;
    if (code == u"setup_required")
        return GeminiError::setupRequired;
    if (code == u"unsupported_cli")
        return GeminiError::unsupportedCLI;
    if (code == u"timed_out")
        return GeminiError::timedOut;
    if (code == u"no_quotas")
        return GeminiError::noQuotas;
    return GeminiError::unavailable;
}

// The switch has no default branch, so the compiler can warn when a new enumerator lacks its
// sentence.
QString description(GeminiError error)
{
    switch (error) {
    case GeminiError::cliMissing:
        return u"Gemini CLI nebylo nalezeno. Nainstaluj @google/gemini-cli nebo nastav cestu v Nastavení."_s;
    case GeminiError::nodeMissing:
        return u"Chybí Node.js potřebný pro Gemini CLI."_s;
    case GeminiError::helperMissing:
        return u"V aplikaci chybí pomocný soubor Gemini. Přeinstaluj Quotaglass."_s;
    case GeminiError::launchFailed:
        return u"Pomocný proces Gemini se nepodařilo spustit."_s;
    case GeminiError::invalidData:
        return u"Gemini CLI vrátilo neplatná nebo příliš velká data."_s;
    case GeminiError::timedOut:
        return u"Gemini neodpovědělo do časového limitu."_s;
    case GeminiError::authentication:
        return u"Spusť v terminálu gemini a přihlas se přes Google účet (ne API klíčem)."_s;
    case GeminiError::setupRequired:
        return u"Spusť gemini a dokonči nastavení účtu nebo projektu. Google zatím neposkytl kvóty Gemini CLI."_s;
    case GeminiError::unsupportedCLI:
        return u"Tato instalace Gemini CLI není podporovaná. Aktualizuj @google/gemini-cli nebo uprav jeho "
               u"cestu v "
               u"Nastavení."_s;
    case GeminiError::unavailable:
        return u"Kvóty Gemini CLI se nepodařilo načíst. Ověř připojení a přístup účtu."_s;
    case GeminiError::noQuotas:
        return u"Google pro tento účet neposkytl žádné kvóty Gemini CLI."_s;
    }
    // Reached only by a value outside the enumeration, which would be undefined behaviour in a
    // release build; the return after it keeps compilers from complaining about a missing value.
    Q_UNREACHABLE();
    return {};
}

FetchError::Kind fetchErrorKind(GeminiError error)
{
    switch (error) {
    case GeminiError::cliMissing:
    case GeminiError::nodeMissing:
        return FetchError::Kind::notInstalled;
    case GeminiError::authentication:
        return FetchError::Kind::notSignedIn;
    default:
        return FetchError::Kind::other;
    }
}
