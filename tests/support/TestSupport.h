// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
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

// A one-line shell script at `path`, executable by its owner or not.
inline void writeScript(const QString &path, bool executable)
{
    writeFile(path, "#!/bin/sh\n");
    QVERIFY(QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   : QFile::ReadOwner | QFile::WriteOwner));
}

// HOME in a temporary folder of its own and PATH cut down to the system's folders while it lives.
class ScratchHome {
public:
    ScratchHome() : m_savedHome(qgetenv("HOME")), m_savedPath(qgetenv("PATH"))
    {
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("PATH", "/usr/bin:/bin");
    }
    ~ScratchHome()
    {
        qputenv("HOME", m_savedHome);
        qputenv("PATH", m_savedPath);
    }
    ScratchHome(const ScratchHome &) = delete;
    ScratchHome &operator=(const ScratchHome &) = delete;

    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    QByteArray m_savedHome, m_savedPath;
};

// A JSON object written into a test; anything else is a mistake in the test.
inline QJsonObject jsonObject(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("bad fixture: %s", json.constData());
    return document.object();
}

// A number as the tables of expected values write it: "-" for none.
inline QString numberText(std::optional<double> value)
{
    return value ? QString::number(*value, 'g', 15) : QStringLiteral("-");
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

// A certificate for 127.0.0.1 made for this run, `cert.pem` and `key.pem` in `folder`.
inline bool makeLoopbackCertificate(const QDir &folder)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), folder.filePath(QStringLiteral("key.pem")),
                   QStringLiteral("-out"), folder.filePath(QStringLiteral("cert.pem"))});
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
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
