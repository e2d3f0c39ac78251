// SPDX-License-Identifier: MIT
#include "HistoryDatabase.h"
#include "HistoryTestSupport.h"
#include "TestSupport.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace HistoryTestSupport;

namespace {

// The child writes transactions of many rows back to back, and says so on `ready` after its first.
[[noreturn]] void writeForever(const QString &path, int ready, int round)
{
    // The child opens the file itself after the fork, so SQLite's locks belong to the process that
    // gets killed.
    SqliteResult<HistoryDatabase> database = HistoryDatabase::open(path, SqliteDatabase::Access::readWrite);
    // _exit skips the exit handlers and stdio buffers inherited from the test process. Each
    // failure has its own code.
    if (!database)
        ::_exit(3);
    QList<QuotaReading> readings;
    for (int i = 0; i < 60; ++i)
        readings.append(reading(u"reading-%1"_s.arg(i), 0));
    for (qint64 step = 0;; ++step) {
        // Values go up by one a step and wrap from 99 to 0, so all 60 differ from the last write
        // and the write rule skips none.
        for (qsizetype i = 0; i < readings.size(); ++i)
            readings[i].remainingPercent = double((step + i + round) % 100);
        if (!database->record(u"codex"_s, readings, start().addSecs(round * 100000 + step)))
            ::_exit(4);
        if (step == 0 && ::write(ready, "x", 1) != 1)
            ::_exit(5);
    }
}

} // namespace

// Kills a writing process at random moments, 100 times on one file, and checks after each kill
// that the database is whole and has grown by complete transactions.
class HistoryCrashTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedWriterNeverCorruptsTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"history.sqlite3"_s);
        qsizetype rowsBefore = 0;
        for (int round = 0; round < 100; ++round) {
            int pipe[2];
            QCOMPARE(::pipe(pipe), 0);
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                ::close(pipe[0]);
                // Never returns, so the child cannot run on into the parent's checks.
                writeForever(path, pipe[1], round);
            }
            ::close(pipe[1]);
            char byte = 0;
            // Waits for the first commit. If the child exits early, the pipe closes and read gives
            // 0 instead of blocking.
            QCOMPARE(::read(pipe[0], &byte, 1), 1);
            ::close(pipe[0]);
            // Somewhere inside the next few transactions, a checkpoint now and then.
            ::usleep(QRandomGenerator::global()->bounded(200, 20000));
            QCOMPARE(::kill(child, SIGKILL), 0);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, qPrintable(QString::number(status)));

            QCOMPARE(integrity(path), u"ok"_s);
            // Committed transactions stay, and none is there in part.
            const qsizetype rows = allRows(path).size();
            QVERIFY(rows > rowsBefore);
            // One record call writes 60 rows, so any remainder would be part of a transaction.
            QCOMPARE(rows % 60, 0);
            rowsBefore = rows;
        }
    }
};

QUOTAGLASS_REGISTER_TEST(HistoryCrashTest)
#include "HistoryCrashTest.moc"
