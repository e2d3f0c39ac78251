// SPDX-License-Identifier: MIT
#pragma once

#include <QFile>

// This process's resident set in kilobytes, from /proc/self/status; 0 where it cannot be read.
inline long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}
