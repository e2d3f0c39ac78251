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
    const QByteArrayView input(data, qsizetype(size));
    // The bytes handed over so far, and how many of them came back as lines (each with its line feed).
    QByteArray stream;
    stream.reserve(input.size());
    qsizetype returned = 0;
    // The chunks are views into the input: only the reader under test copies anything.
    for (qsizetype from = 0; from <= input.size();) {
        qsizetype end = input.indexOf('\xff', from);
        if (end < 0)
            end = input.size();
        const QByteArray chunk = QByteArray::fromRawData(input.data() + from, end - from);
        from = end + 1;
        stream += chunk;
        if (!buffer.append(chunk)) {
            FUZZ_ASSERT(buffer.pendingSize() > bound);
            return 0;
        }
        while (const std::optional<QByteArray> line = buffer.takeLine()) {
            FUZZ_ASSERT(!line->contains('\n'));
            // Nothing lost, nothing made up: each line is the stream's next bytes up to a line feed.
            FUZZ_ASSERT(returned + line->size() < stream.size());
            FUZZ_ASSERT(QByteArrayView(stream).sliced(returned, line->size()) == *line);
            FUZZ_ASSERT(stream.at(returned + line->size()) == '\n');
            returned += line->size() + 1;
            const QJsonDocument reply = QJsonDocument::fromJson(*line);
            if (reply.isObject())
                (void)CodexParser::parse(reply.object());
        }
        FUZZ_ASSERT(buffer.pendingSize() <= bound);
    }
    // What waits is the rest of the stream.
    FUZZ_ASSERT(returned + buffer.pendingSize() == stream.size());
    return 0;
}
