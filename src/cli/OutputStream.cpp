// SPDX-License-Identifier: MIT
#include "OutputStream.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

OutputStream::OutputStream(QObject *parent) : QObject(parent), m_descriptor(STDOUT_FILENO)
{
    struct stat status = {};
    const bool known = ::fstat(STDOUT_FILENO, &status) == 0;
    m_socket = known && S_ISSOCK(status.st_mode);
    if (known && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
        // Opened anew, so that O_NONBLOCK reaches no one else who shares what we inherited (the
        // shell's terminal). A pipe made by another user cannot be opened so; its write end we
        // inherited is ours alone in practice.
        const int own = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) {
            m_descriptor = own;
            m_ownDescriptor = true;
        } else if (S_ISFIFO(status.st_mode)) {
            ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
        }
    }
    m_writable = new QSocketNotifier(m_descriptor, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &OutputStream::flush);

    if (!known || !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        return;
    // The write end of a pipe reports its reader's going as an error, which a read notifier hears.
    m_notifier = new QSocketNotifier(STDOUT_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &OutputStream::check);
}

OutputStream::~OutputStream()
{
    delete m_writable;
    if (m_ownDescriptor)
        ::close(m_descriptor);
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

void OutputStream::send(const QByteArray &document)
{
    if (document == m_current) {
        m_next.clear();
        return;
    }
    m_next = document;
    // While the reader has no room, the notifier writes it once there is.
    if (!m_writable->isEnabled())
        flush();
}

qsizetype OutputStream::writeSome(const char *data, qsizetype size) const
{
    if (m_socket)
        return ::send(m_descriptor, data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
    return ::write(m_descriptor, data, size_t(size));
}

void OutputStream::flush()
{
    for (;;) {
        if (m_written == m_current.size()) {
            if (m_next.isEmpty())
                break;
            m_current = std::exchange(m_next, {});
            m_written = 0;
        }
        const qsizetype count = writeSome(m_current.constData() + m_written, m_current.size() - m_written);
        if (count > 0) {
            m_written += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writable->setEnabled(true);
            return;
        }
        m_writable->setEnabled(false);
        Q_EMIT closed();
        return;
    }
    m_writable->setEnabled(false);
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
