// SPDX-License-Identifier: MIT
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Turns signals into events: the handler writes the signal's number to one end of a socket pair,
// and a notifier on the other end lets the event loop read it and emit received(). The handler
// finds its end through a file-wide descriptor, which is set before the handlers are installed and
// cleared after they are taken away.
constexpr std::array handled{SIGTERM, SIGINT, SIGHUP};

int writeEnd = -1;

void onSignal(int signal)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &number, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_sockets) != 0)
        return; // the signals keep their default action
    writeEnd = m_sockets[0];
    m_notifier = new QSocketNotifier(m_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handled)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (m_sockets[0] < 0)
        return;
    // The default actions come back before the descriptor is cleared and closed, or a later signal
    // would be written nowhere.
    for (const int signal : handled)
        ::signal(signal, SIG_DFL);
    writeEnd = -1;
    delete m_notifier;
    ::close(m_sockets[0]);
    ::close(m_sockets[1]);
}

void TerminationSignals::endBy(int signal)
{
    ::signal(signal, SIG_DFL);
    // A blocked signal would stay pending after raise(); if the process still lives, it exits with
    // 143 for SIGTERM (128 + 15).
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void TerminationSignals::readSignal()
{
    unsigned char number = 0;
    // Several signals may wait by now; the non-blocking socket ends the loop once it is empty.
    while (::read(m_sockets[1], &number, 1) == 1)
        Q_EMIT received(number);
}
