// SPDX-License-Identifier: MIT
#include "LineBuffer.h"

bool LineBuffer::append(const QByteArray &chunk)
{
    // Drop consumed bytes before growing, so a long session never holds more than one window.
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    m_buffer.append(chunk);
    return m_buffer.size() <= m_maxPending;
}

std::optional<QByteArray> LineBuffer::takeLine()
{
    const qsizetype lineFeed = m_buffer.indexOf('\n', m_start + m_scanned);
    if (lineFeed < 0) {
        m_scanned = m_buffer.size() - m_start;
        return std::nullopt;
    }
    QByteArray line = m_buffer.mid(m_start, lineFeed - m_start);
    m_start = lineFeed + 1;
    m_scanned = 0;
    return line;
}
