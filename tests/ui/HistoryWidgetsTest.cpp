// SPDX-License-Identifier: MIT
// The history in the panel: sparklines, the history view and the settings lines, over a real file
// holding a week of readings with two resets.
#include "DashboardView.h"
#include "ElidedLabel.h"
#include "HistoryChart.h"
#include "HistorySettings.h"
#include "HistoryView.h"
#include "MeasurementProtocolBackend.h"
#include "Sparkline.h"
#include "Style.h"
#include "XdgAutostartService.h"

#include "ScriptedSources.h"
#include "SettableClock.h"
#include "TestSupport.h"

#include "DateText.h"
#include "ReadingText.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

namespace {

// Generates the same week of quota readings on each run, stores it in a temporary SQLite file and
// checks what the history widgets make of it. The free functions compute reset times and readings;
// the fixture writes them to disk and returns a store opened on that file. init() has to come
// first, because it supplies the path and the fixed time the rest builds on. Loading and layout go
// through the event loop, so the tests wait for a state before they read widgets. The pictures
// saved along the way decide nothing.
constexpr qint64 windowMinutes = 3 * 24 * 60;

// The next reset after `at` of a window of three days that reset at `first`.
QDateTime nextReset(const QDateTime &first, const QDateTime &at)
{
    // When `first` still lies ahead of `at`, it is returned as it is. The comparison includes
    // equality: asked at exactly a reset, this gives the one three days later, so week() does not
    // reset twice for the same moment.
    QDateTime reset = first;
    while (reset <= at)
        reset = reset.addDays(3);
    return reset;
}

// Every quarter of an hour for a week: a window that resets five and two days before `now`, and a
// bucket without a duration that resets an hour after it. Both drain faster by day.
QList<std::pair<QDateTime, QList<QuotaReading>>> week(const QDateTime &now)
{
    QList<std::pair<QDateTime, QList<QuotaReading>>> refreshes;
    double window = 40, bucket = 55;
    // The week starts before `first`, so the first reset is five days before `now`. Reaching it
    // moves on to two days before, then to one day after. The last readings therefore belong to a
    // window of 4320 minutes that began two days before `now`.
    QDateTime windowReset = nextReset(now.addDays(-5), now.addDays(-7));
    QDateTime bucketReset = nextReset(now.addDays(-5).addSecs(3600), now.addDays(-7));
    // Both ends are included: 7 × 96 steps plus the starting one make 673 refreshes, oldest first,
    // with the last exactly at `now`.
    for (QDateTime at = now.addDays(-7); at <= now; at = at.addSecs(15 * 60)) {
        const bool busy = at.time().hour() >= 8 && at.time().hour() < 18;
        // The clamp is reached: 40 loses 7.2 in the first afternoon, 5.6 overnight and 24 the next
        // day, which leaves 3.2 for a night that takes 5.6.
        window = std::max(0.0, window - (busy ? 0.6 : 0.1));
        bucket = std::max(0.0, bucket - (busy ? 0.4 : 0.1));
        // Comes after the drain, so the reading taken at a reset is a full 100 and already carries
        // the next reset time.
        if (at >= windowReset) {
            windowReset = nextReset(now.addDays(-5), at);
            window = 100;
        }
        if (at >= bucketReset) {
            bucketReset = nextReset(now.addDays(-5).addSecs(3600), at);
            bucket = 100;
        }
        // Only the stored value is rounded. Rounding the running one would stop the night's drain,
        // as 99.9 would go back to 100 at each step. Neighbouring night readings thus often repeat
        // the same percentage.
        refreshes.append({at,
                          {QuotaReading{u"window"_s, u"Třídenní okno"_s, std::round(window), std::nullopt,
                                        windowReset, windowMinutes},
                           QuotaReading{u"bucket"_s, u"Kbelík bez délky"_s, std::round(bucket), std::nullopt,
                                        bucketReset, std::nullopt}}});
    }
    return refreshes;
}

} // namespace

// QtTest calls init() before each test function and each data row, so one test can fill or clear
// its history without touching the next. The stores are locals of the tests and are gone before
// init() replaces the directory under them.
class HistoryWidgetsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    QDateTime m_now;
    SettableClock m_clock;
    // Set by filledHistory(), which has to be called before this is indexed: 0 is the window, 1
    // the bucket.
    QList<QuotaReading> m_latest;

    static void savePicture(QWidget &widget, const QString &name)
    {
        // Writes to the working directory. The result of save() is dropped, so a picture that
        // cannot be written fails no test.
        widget.grab().save(QDir::current().filePath(name + u".png"_s));
    }

    // The week written by the real write rule, straight into the file, then the last refresh through
    // the store so its points are there.
    std::unique_ptr<HistoryStore> filledHistory()
    {
        const auto refreshes = week(m_now);
        {
            // The inner scope closes this connection before the store below opens the same file.
            // If opening fails, the loop is skipped and the week is simply absent for the tests.
            SqliteResult<HistoryDatabase> database =
                HistoryDatabase::open(m_path, SqliteDatabase::Access::readWrite);
            // Stops one short of the end, because the last refresh goes in through the store.
            // Writing oldest first keeps the order in which readings would arrive.
            for (qsizetype i = 0; database && i + 1 < refreshes.size(); ++i)
                (void)database->record(u"claude"_s, refreshes[i].second, refreshes[i].first);
        }
        auto history = std::make_unique<HistoryStore>(m_path, HistoryStore::Role::command, m_clock);
        m_latest = refreshes.last().second;
        history->record(QuotaProvider::claude, m_latest, refreshes.last().first);
        // The record is finished before anything is returned; events queued for this thread by
        // then are handled right after, so callers start from a settled store.
        history->waitForPendingWork();
        QCoreApplication::processEvents();
        return history;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(u"history.sqlite3"_s);
        // 15:00 UTC lies in the busy hours of week(), so the values are falling quickly just
        // before `now`, and also at the same time one and two days earlier.
        m_now = QDateTime(QDate(2026, 3, 14), QTime(15, 0), Qt::UTC);
        m_clock.set(m_now);
    }

    void sparklineShowsTheCurrentWindow_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("daysBack");
        // The window resets a day after `now` and lasts three, so it began two days back. The
        // bucket has no length to count back from, and its line covers one day although its last
        // reset is older than that.
        QTest::newRow("since the window's start") << u"window"_s << 2;
        QTest::newRow("a day back without a duration") << u"bucket"_s << 1;
    }

    void sparklineShowsTheCurrentWindow()
    {
        QFETCH(QString, id);
        QFETCH(int, daysBack);
        const QDateTime from = m_now.addDays(-daysBack);
        auto history = filledHistory();
        const QuotaReading reading = id == u"window" ? m_latest[0] : m_latest[1];
        std::optional<Sparkline::Series> series =
            Sparkline::series(reading, history->points(QuotaProvider::claude, id), m_now, m_now);
        QVERIFY(series);
        auto line = std::make_unique<Sparkline>();
        line->setSeries(*series);
        QCOMPARE(line->size(), Sparkline::fixedSize);
        QVERIFY(line->points().size() >= 2);
        QVERIFY(line->points().first().observedAt >= from);
        // The first stored point may come up to three steps late. For the bucket, three busy steps
        // drain 3 × 0.4 = 1.2, so the rounded percentage must have changed by then. The extra
        // second lets `<` accept exactly 45 minutes.
        QVERIFY(line->points().first().observedAt < from.addSecs(45 * 60 + 1));
        QCOMPARE(line->points().last().remainingPercent, *reading.remainingPercent);
        savePicture(*line, u"sparkline-"_s + id);
    }

    void noSparklineWithoutTwoPoints()
    {
        // 300 minutes that end in an hour began four hours before `now`. The cases below turn on
        // that start: ten minutes ago is inside, five hours ago is outside.
        const QuotaReading reading{u"r"_s, u"R"_s, 50, std::nullopt, m_now.addSecs(3600), 300};
        const QList<HistoryPoint> one{{m_now.addSecs(-600), 55, reading.resetsAt}};
        QVERIFY(!Sparkline::series(reading, {}, m_now, m_now));
        // The third argument is the time of the refresh that gave the reading. Here it equals the
        // time of the stored point, so the reading adds no second moment to draw to.
        QVERIFY(!Sparkline::series(reading, one, m_now.addSecs(-600), m_now));
        // The current refresh completes a second point.
        QCOMPARE(Sparkline::series(reading, one, m_now, m_now)->points.size(), 2);
        // Two points a minute apart in a five-hour window would draw a speck: nothing is drawn.
        QVERIFY(!Sparkline::series(reading, {{m_now.addSecs(-60), 55, reading.resetsAt}}, m_now, m_now));
        // A point from before the window's start does not count.
        const QList<HistoryPoint> old{{m_now.addSecs(-5 * 3600), 90, reading.resetsAt}};
        QVERIFY(!Sparkline::series(reading, old, m_now, m_now));
        QuotaReading amountOnly = reading;
        amountOnly.remainingPercent.reset();
        QVERIFY(!Sparkline::series(amountOnly, one, m_now, m_now));
    }

    void historyViewDrawsTheWeek()
    {
        auto history = filledHistory();
        HistoryView view(*history, QuotaProvider::claude, m_now);
        view.resize(330, 260);
        // The rows arrive through the event loop, so the charts are looked up only once the view
        // reports that it is loaded.
        QTRY_VERIFY(view.isLoaded());
        view.show();
        QCOMPARE(HistoryView::title(QuotaProvider::claude), u"Historie · Claude"_s);
        for (const QString &id : {u"window"_s, u"bucket"_s}) {
            auto *chart = view.findChild<HistoryChart *>(u"historyChart_"_s + id);
            QVERIFY(chart);
            QVERIFY(chart->pointCount() > 100);
            // Two resets fall inside the week. The third, a day after `now`, is only announced by
            // the latest readings and must not be counted.
            QCOMPARE(chart->resets().size(), 2);
            QCOMPARE(chart->resets().first(),
                     id == u"window" ? m_now.addDays(-5) : m_now.addDays(-5).addSecs(3600));
        }
        QCOMPARE(view.findChild<QLabel *>(u"historyName_window"_s)->text(), u"Třídenní okno"_s);
        QVERIFY(!view.findChild<QLabel *>(u"historyEmpty"_s));
        savePicture(view, u"history-view"_s);
    }

    // Tall enough to read a slope; the reading under the pointer is told with its time, and the
    // label goes when the pointer leaves.
    void chartTellsTheReadingUnderThePointer()
    {
        auto history = filledHistory();
        HistoryView view(*history, QuotaProvider::claude, m_now);
        view.resize(330, 800);
        QTRY_VERIFY(view.isLoaded());
        view.show();
        auto *chart = view.findChild<HistoryChart *>(u"historyChart_window"_s);
        QVERIFY(chart);
        QTRY_VERIFY(chart->height() > 0);
        QVERIFY(chart->height() - chart->fontMetrics().height() >= 2 * 65);
        QVERIFY(!chart->pointerText());
        const auto point = [chart](const QPoint &at) {
            // Sent straight to the chart and handled before sendEvent() returns, so the real
            // cursor plays no part and pointerText() can be read at once.
            QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(chart, &move);
        };
        // Right of the plot's end, which is now: the last reading stored is the nearest.
        const HistoryPoint last = history->points(QuotaProvider::claude, u"window"_s).last();
        point(QPoint(chart->width() - 1, chart->height() / 2));
        // value_or() turns a missing text into an ordinary mismatch instead of a read from an
        // empty optional.
        QCOMPARE(chart->pointerText().value_or(QString()), ReadingText::number(last.remainingPercent) +
                                                               u" % · dnes "_s +
                                                               DateText::timeOfDay(last.observedAt));
        savePicture(*chart, u"history-chart-pointer"_s);
        // Over the axis, away from every reading, nothing is told.
        point(QPoint(2, chart->height() / 2));
        QVERIFY(!chart->pointerText());
        // The text has to be back before the leave event. The move over the axis already removed
        // it, so the last check would otherwise pass without the leave doing anything.
        point(QPoint(chart->width() - 1, chart->height() / 2));
        QVERIFY(chart->pointerText());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(chart, &leave);
        QVERIFY(!chart->pointerText());
    }

    // Readings two hours apart with nothing between (the laptop asleep) are two stretches, not one
    // line across; a reading seen once says there is too little yet; long names keep their window.
    void gapsShortReadingsAndLabels()
    {
        {
            SqliteResult<HistoryDatabase> database =
                HistoryDatabase::open(m_path, SqliteDatabase::Access::readWrite);
            QVERIFY(database);
            const QString longName = u"GPT-5-Codex-Max Extra High Reasoning Preview · 5 h"_s;
            // Both long names get the same percentages at the same times, so only their labels
            // differ. A failed QVERIFY in here is recorded but returns from the lambda alone.
            const auto at = [&](int minutesAgo, double percent, bool withShort) {
                QList<QuotaReading> readings{
                    QuotaReading{u"gappy"_s, longName, percent, std::nullopt, std::nullopt, 300},
                    QuotaReading{u"twin"_s, u"GPT-5-Codex-Max Extra High Reasoning Mini · 5 h"_s, percent,
                                 std::nullopt, std::nullopt, 300}};
                if (withShort)
                    readings << QuotaReading{u"short"_s,   u"Jen jednou"_s, 50.0,
                                             std::nullopt, std::nullopt,    300};
                QVERIFY(database->record(u"codex"_s, readings, m_now.addSecs(-60 * minutesAgo)));
            };
            // Every 5 minutes for an hour, nothing for two hours, then every 5 minutes again.
            for (int minute = 240; minute >= 180; minute -= 5)
                at(minute, 90 - (240 - minute) / 5.0, minute == 240);
            // Each side has thirteen readings: 90 down to 78, ending 180 minutes ago, then 70 down
            // to 58, starting 60 minutes ago. The percentage changes each time, so the two hours
            // between are the one long pause. `short` was written only at minute 240.
            for (int minute = 60; minute >= 0; minute -= 5)
                at(minute, 70 - (60 - minute) / 5.0, false);
        }
        HistoryStore history(m_path, HistoryStore::Role::command);
        HistoryView view(history, QuotaProvider::codex, m_now, QString(), 60);
        view.resize(DashboardView::panelWidth - 28, 400);
        QTRY_VERIFY(view.isLoaded());
        view.show();
        // Gives the event loop time to lay out the new rows before widths and shortened names are
        // read.
        QTest::qWait(20);
        QCOMPARE(view.findChild<QLabel *>(u"historyRange"_s)->text(), u"posledních 7 dní"_s);
        auto *chart = view.findChild<HistoryChart *>(u"historyChart_gappy"_s);
        QVERIFY(chart);
        QCOMPARE(chart->segmentCount(), 2);
        QVERIFY(chart->axisWidth() > chart->fontMetrics().horizontalAdvance(u"100 %"_s));
        const QStringList days = chart->dayLabels();
        QCOMPARE(days.size(), 8); // seven days back and today
        // The labels follow local days, so the expected one is converted too: ten hours east of
        // UTC, 15:00 is already 01:00 of the next day.
        QCOMPARE(days.last(), DateText::weekday(m_now.toLocalTime().date().dayOfWeek()));
        QVERIFY(!view.findChild<HistoryChart *>(u"historyChart_short"_s));
        QCOMPARE(view.findChild<QLabel *>(u"historyFew_short"_s)->text(), u"Zatím málo údajů"_s);
        auto *gappy = view.findChild<ElidedLabel *>(u"historyName_gappy"_s);
        auto *twin = view.findChild<ElidedLabel *>(u"historyName_twin"_s);
        QVERIFY(gappy->isElided());
        QVERIFY(gappy->shownText().endsWith(u" · 5 h"_s));
        // The two names share their beginning and their ending and differ only in "Preview" and
        // "Mini". Shortening that dropped just this part would make two rows look the same.
        QVERIFY2(gappy->shownText() != twin->shownText(), qPrintable(gappy->shownText()));
        QCOMPARE(gappy->toolTip(), u"GPT-5-Codex-Max Extra High Reasoning Preview · 5 h"_s);
        QVERIFY(view.width() <= DashboardView::panelWidth - 28);
        // right() is the last pixel column inside a rectangle, so a widget that fills a view 337
        // wide ends at 336 and still passes.
        for (QWidget *widget : view.findChildren<QWidget *>())
            QVERIFY2(widget->geometry().right() < view.width(), qPrintable(widget->objectName()));
        savePicture(view, u"history-gap-and-short"_s);
    }

    void emptyHistorySaysSo()
    {
        HistoryStore history(m_path, HistoryStore::Role::command);
        HistoryView view(history, QuotaProvider::gemini, m_now);
        // Nothing has been written here, and loading must still finish; an absent history is a
        // result, not an endless wait.
        QTRY_VERIFY(view.isLoaded());
        auto *empty = view.findChild<QLabel *>(u"historyEmpty"_s);
        QVERIFY(empty);
        QCOMPARE(empty->text(), u"Zatím žádné údaje. Historie se začne plnit při další obnově."_s);
        QVERIFY(!view.findChild<HistoryChart *>());
    }

    void panelOpensTheHistoryAndComesBack()
    {
        auto history = filledHistory();
        // Must be set before XdgAutostartService is created, so that autostart entries are looked
        // for in the temporary directory and not in the user's own configuration. It stays set for
        // the process afterwards.
        qputenv("XDG_CONFIG_HOME", m_dir->filePath(u"config"_s).toLocal8Bit());
        QSettings settings(m_dir->filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
        // Written before UsageStore is built on these settings. With Claude alone on the panel,
        // its two readings account for exactly the two sparklines expected below.
        for (const QString &hidden : {u"showCodex"_s, u"showAntigravity"_s, u"showGemini"_s})
            settings.setValue(hidden, false);
        Script script;
        script[QuotaProvider::claude].answer = m_latest;
        UsageStore store(settings, false, script.sources());
        // Only a pointer is handed over. `history` keeps ownership and, being declared first, is
        // destroyed after the store and the view.
        store.setHistory(history.get());
        LaunchAtLoginController login(std::make_unique<XdgAutostartService>(), settings);
        TelemetryStore telemetry(settings,
                                 std::make_unique<MeasurementProtocolBackend>(QString(), m_dir->path()));
        DashboardView view(store, login, telemetry, settings, false, m_clock);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // Runs the event loop until the refresh has finished. The history write it leads to is
        // waited for separately, before the sparklines are counted.
        QCoro::waitFor(store.refresh());
        history->waitForPendingWork();
        QTRY_COMPARE(view.findChildren<Sparkline *>().size(), 2);
        view.render();

        // Widgets added to a shown panel are shown from the event loop.
        QTRY_VERIFY(view.findChild<QWidget *>(u"card_claude"_s)->isVisible());
        for (Sparkline *line : view.findChildren<Sparkline *>())
            QTRY_VERIFY(line->isVisible());
        QTest::qWait(50);
        savePicture(view, u"panel-with-sparklines"_s);
        // Searched for inside the card, so the button found is the one that belongs to Claude.
        auto *button =
            view.findChild<QWidget *>(u"card_claude"_s)->findChild<QPushButton *>(u"historyButton"_s);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), u"Historie"_s);
        button->click();
        QTRY_COMPARE(view.shownHistory(), QuotaProvider::claude);
        QCOMPARE(view.findChild<QLabel *>(u"titleLabel"_s)->text(), u"Historie · Claude"_s);
        // The same button serves two purposes: while a history is shown it is announced as the way
        // back.
        auto *back = view.findChild<QPushButton *>(u"settingsButton"_s);
        QCOMPARE(back->accessibleName(), u"Zpět"_s);
        QTRY_COMPARE(view.findChildren<HistoryChart *>().size(), 2);
        QTRY_VERIFY(view.findChild<HistoryChart *>()->isVisible());
        // The view is filled after it opens; the panel grows with it instead of staying squeezed.
        auto *scroll = view.findChild<QScrollArea *>(u"contentScroll"_s);
        QTRY_VERIFY(scroll->viewport()->height() >= 2 * view.findChild<HistoryChart *>()->height());
        savePicture(view, u"panel-history"_s);
        back->click();
        // Compared without waiting, so the click itself has to close the history and bring back
        // the title and the card.
        QCOMPARE(view.shownHistory(), std::nullopt);
        QCOMPARE(view.findChild<QLabel *>(u"titleLabel"_s)->text(), u"Quotaglass"_s);
        QVERIFY(view.findChild<QWidget *>(u"card_claude"_s));

        view.setShowSettings(true);
        auto *lines = view.findChild<HistorySettings *>(u"historySettings"_s);
        QVERIFY(lines);
        QTRY_VERIFY(lines->isVisible());
        // Scrolls the lines into view; the picture would otherwise show whichever part of the
        // settings is on top.
        view.findChild<QScrollArea *>(u"contentScroll"_s)->ensureWidgetVisible(lines);
        savePicture(view, u"panel-settings-history"_s);
    }

    void settingsLinesAndClearing()
    {
        auto history = filledHistory();
        HistorySettings settings(*history);
        QCOMPARE(settings.findChild<QLabel *>(u"historyLocalNote"_s)->text(),
                 u"Historie zůstává jen v tomto počítači."_s);
        QVERIFY(settings.findChild<QLabel *>(u"historyStatus"_s)->isHidden());
        settings.findChild<QPushButton *>(u"clearHistoryButton"_s)->click();
        history->waitForPendingWork();
        // Clearing has to reach both places: the points held by the store, checked here, and the
        // rows in the file, checked next. Thirty days reach well past the seven that were written.
        QTRY_VERIFY(history->points(QuotaProvider::claude, u"window"_s).isEmpty());
        QVERIFY(history->rows(std::nullopt, m_now.addDays(-30)).result().isEmpty());
    }

    void pausedHistoryIsShownInOrange()
    {
        // A folder that is a file: the history can never be created there.
        TestSupport::writeFile(m_dir->filePath(u"blocked"_s), "a file");
        HistoryStore history(m_dir->filePath(u"blocked/history.sqlite3"_s), HistoryStore::Role::application);
        HistorySettings settings(history);
        // The widget exists before the failed opening is waited for, so the processed events can
        // still bring the status line up to date.
        history.waitForPendingWork();
        QCoreApplication::processEvents();
        auto *status = settings.findChild<QLabel *>(u"historyStatus"_s);
        QVERIFY(!status->isHidden());
        // Only the fixed beginning is compared; the rest of the message is left open.
        QVERIFY(status->text().startsWith(u"Historie se neukládá: "_s));
        QCOMPARE(status->palette().color(QPalette::WindowText), Style::orange());
        settings.resize(320, 120);
        savePicture(settings, u"history-settings-paused"_s);
    }
};

QUOTAGLASS_REGISTER_TEST(HistoryWidgetsTest)
#include "HistoryWidgetsTest.moc"
