// SPDX-License-Identifier: MIT
#include "ChildProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace ChildProcess {

namespace {

constexpr char groupProperty[] = "childProcessGroup";

int stoppingCount = 0; // main thread only, like every request

QSet<qint64> &knownGroups()
{
    static QSet<qint64> groups;
    return groups;
}

qint64 groupOf(const QProcess &process)
{
    const qint64 group = process.property(groupProperty).toLongLong();
    return group ? group : process.processId();
}

// Whether a process of `group` still runs; zombies do not count, they are only waiting to be reaped.
bool groupAlive(qint64 group)
{
    if (group <= 1)
        return false;
    // Nobody left at all, the usual case: no need to read every process's stat.
    if (::kill(pid_t(-group), 0) != 0 && errno == ESRCH)
        return false;
    // Each process's group is one cheap call away; only a member's stat is read, for its state.
    const std::unique_ptr<DIR, int (*)(DIR *)> processes(::opendir("/proc"), ::closedir);
    if (!processes)
        return ::kill(pid_t(-group), 0) == 0;
    bool listed = false; // this process at least, where /proc is what it should be
    while (const dirent *entry = ::readdir(processes.get())) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        listed = true;
        if (::getpgid(pid_t(pid)) != pid_t(group))
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group)
            return true;
    }
    return listed ? false : ::kill(pid_t(-group), 0) == 0;
}

void signalGroup(QProcess &process, qint64 group, int signal)
{
    if (group > 1 && ::kill(pid_t(-group), signal) == 0)
        return;
    // A child that could not make a group of its own: the child alone.
    if (process.state() != QProcess::NotRunning)
        ::kill(pid_t(process.processId()), signal);
}

struct Stop {
    bool killed = false;
    bool released = false;
};

} // namespace

void prepare(QProcess &process)
{
    // The group reaches what the child starts while we live; a parent killed outright sends no
    // signal to anyone, so the kernel ends the child then. A parent already gone before the
    // request took hold would never trigger it: then the child does not start at all.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::setpgid(0, 0);
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
            ::_exit(127);
    });
    QObject::connect(&process, &QProcess::started, &process, [&process] {
        const qint64 group = process.processId();
        process.setProperty(groupProperty, group);
        knownGroups().insert(group);
    });
}

int stopping()
{
    return stoppingCount;
}

Releases &releases()
{
    static Releases releases;
    return releases;
}

void stopAndRelease(QProcess &process, QObject *owner, std::chrono::milliseconds grace)
{
    const qint64 group = groupOf(process);
    // A child that failed to start never ran the program, and Qt reaps it; its id may be reused
    // at any moment, so it is neither signalled nor waited for.
    const bool neverStarted = process.error() == QProcess::FailedToStart;
    if (process.state() == QProcess::NotRunning && (neverStarted || !groupAlive(group))) {
        knownGroups().remove(group);
        owner->deleteLater();
        return;
    }
    ++stoppingCount;
    signalGroup(process, group, SIGTERM);
    const auto stop = std::make_shared<Stop>();
    // Released once the child has exited and, until the kill, once nothing of its group is left.
    const auto releaseIfDone = [&process, owner, group, stop] {
        if (stop->released || process.state() != QProcess::NotRunning || (!stop->killed && groupAlive(group)))
            return;
        stop->released = true;
        --stoppingCount;
        knownGroups().remove(group);
        owner->deleteLater();
        Q_EMIT releases().released();
    };
    QObject::connect(&process, &QProcess::finished, owner, releaseIfDone);
    auto *poll = new QTimer(&process);
    poll->setInterval(std::chrono::milliseconds(50));
    QObject::connect(poll, &QTimer::timeout, owner, releaseIfDone);
    poll->start();
    QTimer::singleShot(grace, &process, [&process, group, stop, releaseIfDone] {
        if (stop->released)
            return;
        signalGroup(process, group, SIGKILL);
        stop->killed = true;
        releaseIfDone();
    });
}

void stopAll(std::chrono::milliseconds grace)
{
    const QSet<qint64> groups = knownGroups();
    for (const qint64 group : groups)
        ::kill(pid_t(-group), SIGTERM);
    const QDeadlineTimer deadline(grace);
    const auto anyAlive = [&groups] {
        return std::any_of(groups.begin(), groups.end(), [](qint64 group) { return groupAlive(group); });
    };
    while (anyAlive() && !deadline.hasExpired())
        QThread::msleep(20);
    for (const qint64 group : groups) {
        if (groupAlive(group))
            ::kill(pid_t(-group), SIGKILL);
    }
}

} // namespace ChildProcess
