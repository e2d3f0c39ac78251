// SPDX-License-Identifier: MIT
// The watch of a snapshot file against a real writer that replaces it many times a second.
#include "SnapshotFileWatch.h"

#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class SnapshotFileWatchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // 80 writes, 40 a second. Within one long interval the file is looked at once, when the first
    // write is noticed; with short ones, the last look comes after the last write.
    void aBusyWriterIsCoalesced_data()
    {
        QTest::addColumn<int>("coalesceMilliseconds");
        QTest::newRow("one interval for them all") << 3600 * 1000;
        QTest::newRow("the default interval") << int(SnapshotFileWatch::defaultCoalesce.count());
    }

    void aBusyWriterIsCoalesced()
    {
        QFETCH(int, coalesceMilliseconds);
        const bool long_ = coalesceMilliseconds > 60 * 1000;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"antigravity.json"_s);
        TestSupport::writeFile(path, "0");
        SnapshotFileWatch watch(2, std::chrono::milliseconds(coalesceMilliseconds));
        watch.watch(path);
        QVERIFY(watch.isWatching());
        watch.markSeen(path);

        QByteArrayList contents;
        connect(&watch, &SnapshotFileWatch::changed, this, [&] {
            // As the store does: taken as seen before it is read.
            watch.markSeen(path);
            contents << TestSupport::readAll(path);
        });
        QProcess writer;
        writer.start(u"python3"_s, {TestSupport::fake(u"rewriting-writer.py"_s), path, u"80"_s, u"40"_s});
        QVERIFY(writer.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(writer.state(), QProcess::NotRunning, 60000);
        QCOMPARE(writer.exitCode(), 0);
        if (long_) {
            QTRY_VERIFY(!contents.isEmpty());
            QCOMPARE(contents.size(), 1);
            QVERIFY(contents[0].toInt() >= 1);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(contents.value(contents.size() - 1), QByteArray("80"), 10000);
        }
    }
};

QUOTAGLASS_REGISTER_TEST(SnapshotFileWatchTest)
#include "SnapshotFileWatchTest.moc"
