// SPDX-License-Identifier: MIT
#pragma once

#include "ChildProcess.h"

#include <QObject>
#include <QProcess>
#include <QTimer>

#include <chrono>

// One child run for one answer: the child in a process group of its own, a deadline, and exactly
// one completion, which each request emits as its own `completed` signal. The request deletes
// itself once its child has exited.
class ChildRequest : public QObject {
    Q_OBJECT

protected:
    explicit ChildRequest(std::chrono::milliseconds timeout);

    // Starts the child, then the deadline; false when the start has finished the request already.
    bool launch(QIODevice::OpenMode mode);

    // The first call stops the deadline and the child's channels, runs `complete` (which emits the
    // answer) and then stops the child; any later call does nothing.
    template <class Complete> void finishWith(Complete complete)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_deadline.stop();
        m_process.closeReadChannel(QProcess::StandardOutput);
        m_process.closeWriteChannel();
        complete();
        ChildProcess::stopAndRelease(m_process, this);
    }

    bool isFinished() const { return m_finished; }

    virtual void timedOut() = 0;
    virtual void failedToStart() = 0;

    QProcess m_process;

private:
    QTimer m_deadline;
    bool m_finished = false;
};
