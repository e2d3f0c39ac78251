// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

// Process ids whose parent is this test process.
inline QList<qint64> childProcesses()
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QByteArrayList lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("PPid:") && line.mid(5).trimmed().toLongLong() == qint64(::getpid()))
                children.append(pid);
        }
    }
    return children;
}

// Lets the event loop run until no child of ours is left, for at most `timeout` ms.
inline bool noChildLeft(int timeout = 5000)
{
    QDeadlineTimer deadline(timeout);
    while (!childProcesses().isEmpty()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(10);
    }
    // Pending deleteLater calls of finished requests.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

inline void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

// Puts something that is no regular file at `path`: a "FIFO", a "device" (a link to /dev/zero) or a
// "folder". False for any other kind.
inline bool makeNoRegularFile(const QString &kind, const QString &path)
{
    if (kind == u"FIFO")
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (kind == u"device")
        return QFile::link(QStringLiteral("/dev/zero"), path);
    if (kind == u"folder")
        return QDir().mkdir(path);
    return false;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString fake(const QString &name)
{
    return QString::fromLocal8Bit(qgetenv("QUOTAGLASS_TEST_FAKES")) + u'/' + name;
}

// Test classes register themselves; the runner executes one (named on the command line) or all.
using TestFactory = std::function<QObject *()>;

inline QList<std::pair<QString, TestFactory>> &registry()
{
    static QList<std::pair<QString, TestFactory>> tests;
    return tests;
}

inline bool registerTest(const QString &name, TestFactory factory)
{
    registry().append({name, std::move(factory)});
    return true;
}

int runRegisteredTests(int argc, char **argv);

} // namespace TestSupport

#define QUOTAGLASS_REGISTER_TEST(Class)                                                                      \
    static const bool registered##Class =                                                                    \
        TestSupport::registerTest(QStringLiteral(#Class), [] { return static_cast<QObject *>(new Class); });
