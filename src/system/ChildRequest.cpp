// SPDX-License-Identifier: MIT
#include "ChildRequest.h"

ChildRequest::ChildRequest(std::chrono::milliseconds timeout)
{
    ChildProcess::prepare(m_process);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(timeout);
    connect(&m_deadline, &QTimer::timeout, this, [this] { timedOut(); });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A write to a child that closed its input is not an end: end of output or the deadline is.
        if (error == QProcess::FailedToStart)
            failedToStart();
    });
}

bool ChildRequest::launch(QIODevice::OpenMode mode)
{
    m_process.start(mode);
    if (m_finished)
        return false;
    m_deadline.start();
    return true;
}
