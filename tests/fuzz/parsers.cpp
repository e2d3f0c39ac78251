// SPDX-License-Identifier: MIT
// The four payload parsers, fed through the JSON decoder as the connectors feed them.
#include "AntigravityParser.h"
#include "ClaudeParser.h"
#include "CodexParser.h"
#include "FuzzSupport.h"
#include "GeminiParser.h"

#include <QJsonDocument>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes(data, size));
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.object();
    static const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    for (const ParseResult &result : {CodexParser::parse(object), ClaudeParser::parse(object),
                                      AntigravityParser::parse(object, now), GeminiParser::parse(object)}) {
        if (!result)
            continue;
        FUZZ_ASSERT(!result->isEmpty());
        // Views of the ids, on the stack for the usual handful: no hash table per input.
        QVarLengthArray<QStringView, 64> ids;
        for (const QuotaReading &reading : *result) {
            ids.append(reading.id);
            if (reading.remainingPercent)
                FUZZ_ASSERT(*reading.remainingPercent >= 0.0 && *reading.remainingPercent <= 100.0);
            if (reading.resetsAt)
                FUZZ_ASSERT(reading.resetsAt->isValid());
        }
        std::sort(ids.begin(), ids.end());
        FUZZ_ASSERT(std::adjacent_find(ids.begin(), ids.end()) == ids.end());
    }
    return 0;
}
