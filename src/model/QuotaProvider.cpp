// SPDX-License-Identifier: MIT
#include "QuotaProvider.h"

namespace QuotaProviders {

// Maps each provider to its fixed texts and back. The list here drives the reverse lookup, so a
// new provider needs an entry in it as well as a case in both switches.
const QList<QuotaProvider> &allCases()
{
    static const QList<QuotaProvider> cases{QuotaProvider::codex, QuotaProvider::antigravity,
                                            QuotaProvider::claude, QuotaProvider::gemini};
    return cases;
}

QString rawValue(QuotaProvider provider)
{
    // No default case, so the compiler can warn when a new enumerator is left out.
    switch (provider) {
    case QuotaProvider::codex:
        return QStringLiteral("codex");
    case QuotaProvider::antigravity:
        return QStringLiteral("antigravity");
    case QuotaProvider::claude:
        return QStringLiteral("claude");
    case QuotaProvider::gemini:
        return QStringLiteral("gemini");
    }
    // Reached only by a value outside the enumeration, which callers must not pass.
    Q_UNREACHABLE();
    return {};
}

QString title(QuotaProvider provider)
{
    switch (provider) {
    case QuotaProvider::codex:
        return QStringLiteral("OpenAI Codex");
    case QuotaProvider::antigravity:
        return QStringLiteral("Antigravity CLI");
    case QuotaProvider::claude:
        return QStringLiteral("Claude");
    case QuotaProvider::gemini:
        return QStringLiteral("Google Gemini CLI");
    }
    Q_UNREACHABLE();
    return {};
}

// Capitalizes the first letter of the raw value, so codex gives showCodex. Changing a raw value
// therefore changes this key too.
QString preferenceKey(QuotaProvider provider)
{
    const QString raw = rawValue(provider);
    return QStringLiteral("show") + raw.left(1).toUpper() + raw.mid(1);
}

// Compares against rawValue itself, so the two directions cannot drift apart.
std::optional<QuotaProvider> fromRawValue(const QString &text)
{
    for (QuotaProvider provider : allCases()) {
        if (rawValue(provider) == text)
            return provider;
    }
    return std::nullopt;
}

} // namespace QuotaProviders
