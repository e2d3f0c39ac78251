// SPDX-License-Identifier: MIT
// The watch of a snapshot file against a real writer that replaces it many times a second.
#include "SnapshotFileWatch.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

class SnapshotFileWatchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // 40 writes a second: looked at no more than once per quarter second, the last write seen.
    void aBusyWriterIsCoalesced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"antigravity.json"_s);
        TestSupport::writeFile(path, "0");
        SnapshotFileWatch watch(2);
        watch.watch(path);
        QVERIFY(watch.isWatching());
        watch.markSeen(path);

        QElapsedTimer clock;
        clock.start();
        QList<qint64> lookedAt;
        QByteArrayList contents;
        connect(&watch, &SnapshotFileWatch::changed, this, [&] {
            lookedAt << clock.elapsed();
            contents << TestSupport::readAll(path);
            watch.markSeen(path);
        });
        QProcess writer;
        writer.start(u"python3"_s, {TestSupport::fake(u"rewriting-writer.py"_s), path, u"80"_s, u"40"_s});
        QVERIFY(writer.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(writer.state(), QProcess::NotRunning, 60000);
        QCOMPARE(writer.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(contents.value(contents.size() - 1), QByteArray("80"), 10000);

        QVERIFY(contents.size() > 1);
        for (qsizetype i = 1; i < lookedAt.size(); ++i)
            QVERIFY2(lookedAt[i] - lookedAt[i - 1] >= SnapshotFileWatch::coalesceMilliseconds - 10,
                     qPrintable(u"%1 ms after the one before"_s.arg(lookedAt[i] - lookedAt[i - 1])));
        // Once the writer is done nothing more comes.
        const qsizetype seen = contents.size();
        TestSupport::writeFile(dir.filePath(u"other"_s), "x");
        QTest::qWait(2 * SnapshotFileWatch::coalesceMilliseconds);
        QCOMPARE(contents.size(), seen);
    }
};

QTEST_GUILESS_MAIN(SnapshotFileWatchTest)
#include "SnapshotFileWatchTest.moc"
