// SPDX-License-Identifier: MIT
// The Codex line framing: the input is cut into chunks at arbitrary places (each byte 0xFF
// ends a chunk) and every complete line goes to the reply reader.
#include "CodexParser.h"
#include "FuzzSupport.h"
#include "LineBuffer.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr qsizetype bound = 4096; // small, so that the bound itself is explored
    LineBuffer buffer(bound);
    QByteArray stream, rebuilt;
    const QByteArrayList chunks = bytes(data, size).split('\xff');
    for (const QByteArray &chunk : chunks) {
        stream += chunk;
        if (!buffer.append(chunk)) {
            FUZZ_ASSERT(buffer.pendingSize() > bound);
            return 0;
        }
        while (const std::optional<QByteArray> line = buffer.takeLine()) {
            FUZZ_ASSERT(!line->contains('\n'));
            rebuilt += *line + '\n';
            const QJsonDocument reply = QJsonDocument::fromJson(*line);
            if (reply.isObject())
                (void)CodexParser::parse(reply.object());
        }
        FUZZ_ASSERT(buffer.pendingSize() <= bound);
    }
    // Nothing lost, nothing made up: the lines and what waits are the stream.
    FUZZ_ASSERT(rebuilt.size() + buffer.pendingSize() == stream.size());
    FUZZ_ASSERT(stream.startsWith(rebuilt));
    return 0;
}
