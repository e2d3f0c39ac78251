// SPDX-License-Identifier: MIT
// What a source that delivers many times a minute leaves in its history.
#include "HistoryThrottle.h"

#include "TestSupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QDateTime start(QDate(2026, 12, 20), QTime(10, 0), Qt::UTC);

// A delivery: one reading at this share, resetting this many minutes after `start`.
struct Delivery {
    double percent;
    int resetMinutes = 300;
};

QList<QuotaReading> readingsOf(const Delivery &delivery)
{
    return {QuotaReading{u"m"_s, u"m"_s, delivery.percent, std::nullopt,
                         start.addSecs(delivery.resetMinutes * 60), std::nullopt}};
}

} // namespace

Q_DECLARE_METATYPE(Delivery)

class HistoryThrottleTest : public QObject {
    Q_OBJECT

    QList<double> m_written;
    HistoryThrottle::Write writer()
    {
        return [this](const QList<QuotaReading> &readings, const QDateTime &) {
            m_written << *readings.constFirst().remainingPercent;
        };
    }

private Q_SLOTS:
    void init() { m_written.clear(); }

    // Deliveries within one interval, in order; which shares are written at once.
    void withinTheInterval_data()
    {
        QTest::addColumn<QList<Delivery>>("deliveries");
        QTest::addColumn<QList<double>>("written");
        QList<Delivery> busy;
        for (int i = 0; i < 40; ++i)
            busy.append(Delivery{90.0 - i * 0.5});
        QTest::newRow("forty in a row: the first") << busy << QList<double>{90};
        // Resets jitter by seconds between deliveries: the same window.
        QTest::newRow("a reset a minute off is the same window")
            << QList<Delivery>{{90, 300}, {89, 301}, {88, 299}} << QList<double>{90};
        QTest::newRow("a new window: the last of the old one, then the new one")
            << QList<Delivery>{{12}, {11}, {10}, {100, 600}, {99, 600}} << QList<double>{12, 10, 100};
        QTest::newRow("a new window with nothing held")
            << QList<Delivery>{{12}, {100, 600}} << QList<double>{12, 100};
    }

    void withinTheInterval()
    {
        QFETCH(QList<Delivery>, deliveries);
        QFETCH(QList<double>, written);
        HistoryThrottle throttle(1h, writer());
        for (qsizetype i = 0; i < deliveries.size(); ++i)
            throttle.record(readingsOf(deliveries[i]), start.addSecs(i));
        QCOMPARE(m_written, written);
    }

    // The latest of an interval is written at its end, and only it.
    void theLatestWinsAtTheEnd()
    {
        HistoryThrottle throttle(50ms, writer());
        throttle.record(readingsOf({90}), start);
        throttle.record(readingsOf({89}), start.addSecs(1));
        throttle.record(readingsOf({88}), start.addSecs(2));
        QVERIFY(throttle.isHolding());
        QTRY_VERIFY(!throttle.isHolding());
        QCOMPARE(m_written, (QList<double>{90, 88}));
        // After a quiet interval the next delivery is written at once.
        QTRY_VERIFY(!throttle.isWaiting());
        throttle.record(readingsOf({80}), start.addSecs(3));
        QCOMPARE(m_written, (QList<double>{90, 88, 80}));
    }
};

QUOTAGLASS_REGISTER_TEST(HistoryThrottleTest)
#include "HistoryThrottleTest.moc"
