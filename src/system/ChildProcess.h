// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QProcess>

#include <chrono>

// Every child starts in a process group of its own, so that whatever it starts in turn is stopped
// with it: the termination request and the kill go to the whole group. A child is also asked to
// terminate by the kernel when we die without the chance to stop it (SIGKILL). Children must be
// started from the main thread: that request follows the thread that started them.
namespace ChildProcess {

// Call before starting `process`: gives the child its own group and keeps that group known
// until the child is released.
void prepare(QProcess &process);

// Asks the child's group to terminate and kills the group if anything of it is still there after
// `grace`; deletes `owner` (which owns the process) once the child has exited and its group is
// empty or killed: a QProcess destroyed while its child runs would block the thread until the
// child dies.
void stopAndRelease(QProcess &process, QObject *owner,
                    std::chrono::milliseconds grace = std::chrono::seconds(1));

// Children asked to stop that have not been released yet; a short-lived program waits for none left.
int stopping();

// Tells each time a child asked to stop has been released, so a waiter for `stopping()` to fall
// need not poll.
class Releases : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void released();
};
Releases &releases();

// At exit: asks every group still known to terminate and kills what is left of them after
// `grace`. Blocks for at most `grace`, without running the event loop.
void stopAll(std::chrono::milliseconds grace = std::chrono::seconds(1));

} // namespace ChildProcess
