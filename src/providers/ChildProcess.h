// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>

#include <chrono>

namespace ChildProcess {

// Asks a running child to terminate, kills it if it is still there after `grace`, and deletes
// `owner` (which owns the process) only once the child has exited: a QProcess destroyed while
// its child runs would block the thread until the child dies.
void stopAndRelease(QProcess &process, QObject *owner,
                    std::chrono::milliseconds grace = std::chrono::seconds(1));

// Children asked to stop that have not exited yet; a short-lived program waits for none left.
int stopping();

} // namespace ChildProcess
