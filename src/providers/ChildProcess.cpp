// SPDX-License-Identifier: MIT
#include "ChildProcess.h"

#include <QTimer>

namespace ChildProcess {

void stopAndRelease(QProcess &process, QObject *owner, std::chrono::milliseconds grace)
{
    if (process.state() == QProcess::NotRunning) {
        owner->deleteLater();
        return;
    }
    QObject::connect(&process, &QProcess::finished, owner, &QObject::deleteLater);
    process.terminate();
    QTimer::singleShot(grace, &process, [&process] {
        if (process.state() != QProcess::NotRunning)
            process.kill();
    });
}

} // namespace ChildProcess
