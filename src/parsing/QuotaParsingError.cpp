// SPDX-License-Identifier: MIT
#include "QuotaParsingError.h"

// Maps each parsing error to a Czech sentence; the switch has no default, so compilers can flag an
// enumerator without text.
QString description(QuotaParsingError error)
{
    switch (error) {
    case QuotaParsingError::unexpectedFormat:
        return QStringLiteral("Zdroj vrátil neočekávaný formát dat.");
    case QuotaParsingError::noQuotas:
        return QStringLiteral("Zdroj neposkytl žádné kvóty.");
    }
    Q_UNREACHABLE();
    return {};
}
