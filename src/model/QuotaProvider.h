// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <optional>

enum class QuotaProvider { codex, antigravity, claude, gemini };

namespace QuotaProviders {

// Declaration order; the summary and the dashboard follow it.
const QList<QuotaProvider> &allCases();

QString rawValue(QuotaProvider provider);
QString title(QuotaProvider provider);
QString preferenceKey(QuotaProvider provider);

// Exactly the four raw values, case-sensitive and in full.
std::optional<QuotaProvider> fromRawValue(const QString &text);

} // namespace QuotaProviders
