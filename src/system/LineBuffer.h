// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <optional>

// Splits a byte stream at line feeds while bounding what may wait for its line end.
class LineBuffer {
public:
    explicit LineBuffer(qsizetype maxPending) : m_maxPending(maxPending) {}

    // False once more than maxPending unconsumed bytes are held; the chunk is counted whole.
    [[nodiscard]] bool append(const QByteArray &chunk);
    // The next complete line without its line feed.
    std::optional<QByteArray> takeLine();

    qsizetype pendingSize() const { return m_buffer.size() - m_start; }

private:
    QByteArray m_buffer;
    qsizetype m_start = 0;   // first unconsumed byte
    qsizetype m_scanned = 0; // bytes from m_start known to hold no line feed
    qsizetype m_maxPending;
};
