// SPDX-License-Identifier: MIT
#include "OutputStream.h"

#include <QSocketNotifier>

#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

OutputStream::OutputStream(QObject *parent) : QObject(parent)
{
    struct stat status = {};
    if (::fstat(STDOUT_FILENO, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        return;
    // The write end of a pipe reports its reader's going as an error, which a read notifier hears.
    m_notifier = new QSocketNotifier(STDOUT_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &OutputStream::check);
}

bool OutputStream::write(const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(STDOUT_FILENO, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

void OutputStream::check()
{
    pollfd output{STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        m_notifier->setEnabled(false);
        Q_EMIT closed();
        return;
    }
    // A socket's peer that writes to us: nothing of ours to read, and a notifier that would fire
    // again at once; a closed reader still shows when the next document is written.
    m_notifier->setEnabled(false);
}
