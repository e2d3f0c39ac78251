// SPDX-License-Identifier: MIT
#include "ChildProcess.h"

#include <QTimer>

namespace ChildProcess {

namespace {
// Stops a child in two steps, terminate and then kill, and releases its owner once it has exited,
// counting the stops still pending.
int stoppingCount = 0; // main thread only, like every request
} // namespace

int stopping()
{
    return stoppingCount;
}

void stopAndRelease(QProcess &process, QObject *owner, std::chrono::milliseconds grace)
{
    if (process.state() == QProcess::NotRunning) {
        owner->deleteLater();
        return;
    }
    ++stoppingCount;
    QObject::connect(&process, &QProcess::finished, owner, [owner] {
        --stoppingCount;
        owner->deleteLater();
    });
    process.terminate();
    // The process is the timer's context, so the kill is dropped if it has been deleted by then.
    QTimer::singleShot(grace, &process, [&process] {
        if (process.state() != QProcess::NotRunning)
            process.kill();
    });
}

} // namespace ChildProcess
