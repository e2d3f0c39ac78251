// SPDX-License-Identifier: MIT
// What the tray item shows whichever way it reaches the desktop, and the panel it opens.
#include "TrayFixture.h"

#include "ClaudeClientError.h"
#include "HistoryStore.h"
#include "SettableClock.h"
#include "Style.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

// Every text the panel's provider list shows, in order.
QStringList listTexts(QWidget *dashboard)
{
    QStringList texts;
    // A panel without the list gives an empty result, so callers can poll this while the panel is
    // still filling.
    if (auto *list = dashboard->findChild<QWidget *>(u"providerList"_s)) {
        for (QLabel *label : list->findChildren<QLabel *>())
            texts << label->text();
    }
    return texts;
}

// The share of the icon's opaque pixels that stand out from a panel of colour `panel` at `ratio`.
double visibleShare(const QImage &icon, const QColor &panel, double ratio)
{
    int opaque = 0, visible = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QColor pixel = icon.pixelColor(x, y);
            // Faint pixels, such as smoothed edges, are left out of both counts, or they would
            // drag the share down.
            if (pixel.alpha() < 200)
                continue;
            ++opaque;
            // The pixel is blended onto the panel colour first, because contrast is judged on what
            // is seen there. The comparison adds 1 when it holds.
            visible += Style::contrast(Style::over(pixel, panel), panel) >= ratio;
        }
    }
    // A wholly transparent icon gives 0 instead of dividing by zero, and so fails a minimum share.
    return opaque ? double(visible) / opaque : 0.0;
}

// The icons side by side on a light and on a dark panel, twice their size, for a person to look at.
void saveOnPanels(const QList<QImage> &icons, const QString &name)
{
    // Each icon has a column 140 px wide, with a light cell above a dark one: two icons make a
    // sheet of 280 by 280. The two fills below cover all of it, as a new QImage starts with
    // undefined pixels.
    QImage sheet(icons.size() * 140, 280, QImage::Format_ARGB32);
    QPainter painter(&sheet);
    painter.fillRect(0, 0, sheet.width(), 140, QColor(0xF0, 0xF0, 0xF0));
    painter.fillRect(0, 140, sheet.width(), 140, QColor(0x30, 0x30, 0x30));
    for (qsizetype i = 0; i < icons.size(); ++i) {
        // A 128 px picture with a margin of 6 px on every side fills a 140 px cell; the dark row
        // starts at 140, hence 146.
        painter.drawImage(QRect(int(i) * 140 + 6, 6, 128, 128), icons[i]);
        painter.drawImage(QRect(int(i) * 140 + 6, 146, 128, 128), icons[i]);
    }
    // Drawing is finished before the image is written out.
    painter.end();
    sheet.save(QDir::current().filePath(name + u".png"_s));
}

// What the icon's corner shows where its badge sits, at its full size and at 16 px: "trouble" for
// orange, "exhausted" for red, else "none".
QString markAt(const QImage &icon)
{
    const auto scaled = [&icon](int side) {
        return icon.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    QStringList marks;
    // Both points are the same spot: 41 and 54 of 64 scale to 10.25 and 13.5 of 16, cut to 10 and
    // 13. If the badge moves, both must move with it.
    for (const QColor &pixel : {scaled(64).pixelColor(41, 54), scaled(16).pixelColor(10, 13)}) {
        const float hue = pixel.hsvHueF();
        // This has to come before the hue tests: a grey pixel has a hue of -1, which would pass as
        // below 0.04 and be taken for red.
        if (pixel.alpha() < 200 || pixel.hsvSaturationF() < 0.5)
            marks << u"none"_s;
        else if (hue < 0.04f || hue > 0.95f)
            marks << u"exhausted"_s;
        else if (hue > 0.06f && hue < 0.14f)
            marks << u"trouble"_s;
        else
            marks << u"none"_s;
    }
    // If the sizes disagree, the answer reads like "trouble at full size, none at 16 px", which
    // equals no expected mark and tells in the failure which size lost its badge.
    return marks[0] == marks[1] ? marks[0] : marks.join(u" at full size, "_s) + u" at 16 px"_s;
}

} // namespace

// The tests share a pattern: script the providers' answers, build the tray over the fixture's
// stores, refresh, then read the tooltip, icon or panel. Answers must be scripted before the
// refresh that is to deliver them. The tray is declared after the fixture and so is destroyed
// first, while the stores and settings it was built over still exist. Settings are changed on the
// fixture's own QSettings object, and the tray is expected to follow without a new refresh.
class TrayItemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void trayIcon()
    {
        TrayFixture fixture;
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        QCOMPARE(tray->toolTip(), u"Quotaglass\nC — · A — · Cl — · G —"_s);
        QStringList actions;
        for (QAction *action : tray->menu()->actions()) {
            // Separators are skipped, so the expected list holds the entries a user can choose, in
            // menu order.
            if (!action->isSeparator())
                actions << action->text();
        }
        QCOMPARE(actions, (QStringList{u"Otevřít Quotaglass"_s, u"Obnovit nyní"_s, u"Ukončit"_s}));
        fixture.refresh();
        // The last line names the provider with the least left: 30 % for Codex against 70 % and 50
        // %.
        QCOMPARE(tray->toolTip(),
                 u"Quotaglass\nC 30% · A — · Cl 70% · G 50%\nNejméně: OpenAI Codex · r 30 %"_s);
        const QImage live = tray->currentIcon().pixmap(64).toImage();
        // With the percentages off, the icon must differ at once, although no reading has changed.
        fixture.settings.setValue(u"showMenuPercentages"_s, false);
        const QImage plain = tray->currentIcon().pixmap(64).toImage();
        QVERIFY(live != plain);
        tray->toggleDashboard();
        QVERIFY(tray->dashboard()->isVisible());
        tray->toggleDashboard();
        // The second toggle leaves no panel at all, not a hidden one.
        QVERIFY(!tray->dashboard());
    }

    void newcomerToolTip_data()
    {
        QTest::addColumn<bool>("toolsFound");
        QTest::addColumn<QString>("claude"); // its first answer, then its second
        QTest::addColumn<bool>("claudeShown");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<bool>("newcomer");
        QTest::newRow("nothing set up") << false << u"sign in,sign in"_s << true << 1 << true;
        // With no refresh nothing has been answered yet, so the tooltip must not claim that
        // nothing is set up.
        QTest::newRow("before the first answers") << false << u"sign in,sign in"_s << true << 0 << false;
        QTest::newRow("one reading") << false << u"reading,reading"_s << true << 1 << false;
        // The first refresh brings a reading and the second a demand to sign in. One earlier
        // reading is enough to stop being a newcomer.
        QTest::newRow("a reading once, then signed out")
            << false << u"reading,sign in"_s << true << 2 << false;
        QTest::newRow("a failure of another kind") << false << u"failed,failed"_s << true << 1 << false;
        // The same failure as in the row above, but a hidden provider does not count, so the hint
        // returns.
        QTest::newRow("that one hidden") << false << u"failed,failed"_s << false << 1 << true;
        QTest::newRow("tools found, reading") << true << u"sign in,sign in"_s << true << 1 << false;
    }

    // While nothing is set up the tooltip says what to do, not only dashes.
    void newcomerToolTip()
    {
        QFETCH(bool, toolsFound);
        QFETCH(QString, claude);
        QFETCH(bool, claudeShown);
        QFETCH(int, refreshes);
        QFETCH(bool, newcomer);
        TrayFixture fixture;
        // When tools are found, both scripts keep the fixture's default answers, which already
        // supply readings.
        if (!toolsFound) {
            fixture.script[QuotaProvider::codex].installed = false;
            fixture.script[QuotaProvider::gemini].installed = false;
        }
        fixture.store.setVisible(QuotaProvider::claude, claudeShown);
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        // The return type is spelled out because the branches return different types, a list of
        // readings and an unexpected error, from which none could be deduced.
        const auto answer = [](const QString &kind) -> ReadingsResult {
            if (kind == u"reading")
                return readings(70);
            if (kind == u"sign in")
                return std::unexpected(ClaudeClientError::signInRequired);
            return std::unexpected(ClaudeClientError::connectionFailed);
        };
        for (int i = 0; i < refreshes; ++i) {
            // The section picks the answer for this round: of "reading,sign in", round 0 takes
            // "reading" and round 1 "sign in". It is set before the refresh that fetches it.
            fixture.script[QuotaProvider::claude].answer = answer(claude.section(u',', i, i));
            fixture.refresh();
        }
        const QString first = tray->toolTip().section(u'\n', 0, 0);
        QCOMPARE(first, newcomer ? u"Quotaglass: zatím žádné údaje — otevři panel a nastav služby"_s
                                 : u"Quotaglass"_s);
        // The summary stays beneath it.
        QCOMPARE(tray->toolTip().section(u'\n', 1, 1), fixture.store.menuSummary());
    }

    void trayIconReadsOnAnyPanel()
    {
        TrayFixture fixture;
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        fixture.settings.setValue(u"showMenuPercentages"_s, false);
        const QImage plain = tray->currentIcon().pixmap(64).toImage().convertToFormat(QImage::Format_ARGB32);
        plain.save(QDir::current().filePath(u"tray-icon-plain.png"_s));
        // At least 30 % of the solid pixels must reach a contrast of 3 on either panel; the whole
        // icon need not, since one colour seldom suits both.
        for (const QColor &panel : {QColor(0xF0, 0xF0, 0xF0), QColor(0x30, 0x30, 0x30)})
            QVERIFY2(visibleShare(plain, panel, 3.0) >= 0.3, qPrintable(panel.name()));

        // Without any value the bars would be empty slots: the symbol stands instead.
        fixture.settings.setValue(u"showMenuPercentages"_s, true);
        // Nothing was refreshed in this test, so there are no values to draw. Both images are in
        // the same format, which lets them be compared pixel by pixel.
        QCOMPARE(tray->currentIcon().pixmap(64).toImage().convertToFormat(QImage::Format_ARGB32), plain);
        tray->openDashboard();
        QVERIFY(!tray->dashboard()->windowIcon().isNull());
    }

    void iconAndToolTipTellTrouble_data()
    {
        QTest::addColumn<ReadingsResult>("codex");
        QTest::addColumn<ReadingsResult>("claude");
        QTest::addColumn<bool>("geminiInstalled");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<bool>("bars");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QStringList>("trouble");
        const ReadingsResult signedOut = std::unexpected(FetchError(CodexError::server(u"Unauthorized"_s)));
        const ReadingsResult rateLimited = std::unexpected(FetchError(ClaudeClientError::rateLimited));
        const ReadingsResult signIn = std::unexpected(FetchError(ClaudeClientError::signInRequired));
        // Antigravity is not connected in every row, and counts for nothing.
        QTest::newRow("all read") << readings(30) << readings(70) << true << false << true << u"none"_s
                                  << QStringList{};
        // A missing tool is no trouble: neither a mark nor a tooltip line is expected.
        QTest::newRow("a tool not installed")
            << readings(30) << readings(70) << false << false << true << u"none"_s << QStringList{};
        // Two failures give two lines, one per provider. Gemini still has its reading, so the
        // headline line exists and the trouble starts at the same place as in the other rows.
        QTest::newRow("an error, its text cut")
            << signedOut << signIn << true << false << true << u"trouble"_s
            << QStringList{
                   u"OpenAI Codex: Codex: Unauthorized"_s,
                   u"Claude: Přihlas se v Claude Code přes claude auth login (Claude Pro/Max/Team).…"_s};
        QTest::newRow("rate-limited, no bars")
            << readings(30) << rateLimited << true << false << false << u"trouble"_s
            << QStringList{u"Claude: Claude omezilo počet dotazů. Další pokus "
                           u"proběhne po prodlevě."_s};
        QTest::newRow("stale") << readings(30) << readings(70) << false << true << true << u"trouble"_s
                               << QStringList{u"OpenAI Codex: údaje starší než 10 min"_s,
                                              u"Claude: údaje starší než 10 min"_s};
        // 0.4 % is not zero, but counts as used up, as it would be shown rounded to 0 %. The mark
        // turns red, yet the tooltip gains no trouble line.
        QTest::newRow("a window at 0 %")
            << readings(0.4) << readings(70) << true << false << true << u"exhausted"_s << QStringList{};
        // When both apply, the icon shows the exhausted mark and the tooltip still names the
        // trouble. Without bars the badge sits on the plain symbol.
        QTest::newRow("a window at 0 % beside trouble, no bars")
            << readings(0) << rateLimited << true << false << false << u"exhausted"_s
            << QStringList{u"Claude: Claude omezilo počet dotazů. Další pokus proběhne po prodlevě."_s};
    }

    // On hosts that draw no label the icon is all a user sees: it marks trouble, the tooltip names it.
    void iconAndToolTipTellTrouble()
    {
        QFETCH(ReadingsResult, codex);
        QFETCH(ReadingsResult, claude);
        QFETCH(bool, geminiInstalled);
        QFETCH(bool, stale);
        QFETCH(bool, bars);
        QFETCH(QString, mark);
        QFETCH(QStringList, trouble);
        TrayFixture fixture;
        fixture.script[QuotaProvider::codex].answer = codex;
        fixture.script[QuotaProvider::claude].answer = claude;
        fixture.script[QuotaProvider::gemini].installed = geminiInstalled;
        fixture.settings.setValue(u"showMenuPercentages"_s, bars);
        // The store stamps readings with the system's time; the tray reads them eleven minutes on.
        SettableClock later;
        // Eleven minutes are 660 s, just past the ten minutes that the expected lines name.
        if (stale)
            later.set(QDateTime::currentDateTimeUtc().addSecs(11 * 60));
        TrayItem::Options options = TrayFixture::options();
        // The options hold a pointer to the clock, so it must outlive the tray; being declared
        // earlier, it does.
        options.clock = &later;
        const std::unique_ptr<TrayItem> tray = fixture.tray(options);
        fixture.refresh();
        const QImage icon = tray->currentPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(markAt(icon), mark);
        // Under the title, the summary and the headline.
        QCOMPARE(tray->toolTip().split(u'\n').mid(3), trouble);
    }

    void criticalBarStaysVisible()
    {
        TrayFixture fixture;
        // A level true to scale would cover 3 % of 64 rows, about 2, too few to notice. The check
        // below asks for at least 8.
        fixture.script[QuotaProvider::codex].answer = readings(3);
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        fixture.refresh();
        const QImage icon = tray->currentIcon().pixmap(64).toImage();
        fixture.settings.setValue(u"showMenuPercentages"_s, false);
        // The bars were captured before the setting was switched, so the sheet holds the icon with
        // bars beside the plain symbol.
        saveOnPanels({icon, tray->currentIcon().pixmap(64).toImage()}, u"tray-icons-on-panels"_s);
        fixture.settings.setValue(u"showMenuPercentages"_s, true);
        // Codex is the first of four slots; count the rows its red level covers at the slot's middle.
        int levelRows = 0, trackRows = 0;
        for (int y = 0; y < icon.height(); ++y) {
            const QColor pixel = icon.pixelColor(6, y);
            const bool red =
                pixel.hsvSaturationF() > 0.5 && (pixel.hsvHueF() < 0.05 || pixel.hsvHueF() > 0.95);
            // Solid red counts as level, while the line below counts any pixel that is not fully
            // clear, so a faint track is included. Rows of the level therefore count in both.
            levelRows += red && pixel.alpha() > 240;
            trackRows += pixel.alpha() > 0;
        }
        QVERIFY2(levelRows >= 8, qPrintable(QString::number(levelRows)));
        // The slot's full height is drawn behind the level.
        QVERIFY2(trackRows >= 56, qPrintable(QString::number(trackRows)));
    }

    void notificationServiceAnswerReachesEveryNewPanel()
    {
        TrayFixture fixture;
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        tray->setNotificationsAvailable(false); // answered while no panel exists
        // Two openings show that the answer is kept for later panels and not used up by the first.
        for (int opening = 0; opening < 2; ++opening) {
            tray->openDashboard();
            tray->dashboard()->setShowSettings(true);
            auto *unavailable = tray->dashboard()->findChild<QLabel *>(u"notificationServiceUnavailable"_s);
            QVERIFY(unavailable && unavailable->isVisible());
            tray->closeDashboard();
        }
        tray->openDashboard();
        // Here the answer changes while a panel is open but before its settings are shown; the
        // label must exist and be hidden.
        tray->setNotificationsAvailable(true);
        tray->dashboard()->setShowSettings(true);
        QVERIFY(!tray->dashboard()->findChild<QLabel *>(u"notificationServiceUnavailable"_s)->isVisible());
    }

    // What keeps bubbles away while the user reads the cards: told on each opening, page and closing.
    void dashboardTellsWhileItShowsTheReadings()
    {
        TrayFixture fixture;
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        QSignalSpy shows(tray.get(), &TrayItem::dashboardShowsReadingsChanged);
        // Reading the signals also empties the spy, so each comparison sees just what was told
        // since the last one.
        const auto told = [&shows] {
            QList<bool> values;
            for (const QList<QVariant> &arguments : std::as_const(shows))
                values << arguments[0].toBool();
            shows.clear();
            return values;
        };
        tray->openDashboard();
        QCOMPARE(told(), QList<bool>{true});
        tray->dashboard()->render();
        // Drawing the panel again changes nothing about what it shows, so nothing is told.
        QCOMPARE(told(), QList<bool>{});
        tray->dashboard()->setShowSettings(true);
        tray->dashboard()->showAddAccount(true);
        // Two page changes give one signal: going from the settings to adding an account leaves
        // the readings as hidden as before.
        QCOMPARE(told(), QList<bool>{false});
        tray->dashboard()->setShowSettings(false);
        QCOMPARE(told(), QList<bool>{true});
        tray->closeDashboard();
        QCOMPARE(told(), QList<bool>{false});
        // Each panel is new: its opening is told again, and leaving the cards for the settings too.
        tray->openDashboard();
        tray->dashboard()->setShowSettings(true);
        tray->closeDashboard();
        // The closing adds no second false, because leaving the cards for the settings had already
        // told it.
        QCOMPARE(told(), (QList<bool>{true, false}));
    }

    void paceLinesFollowTheSetting()
    {
        TrayFixture fixture;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The 5 h window has 2 h to go, so 90 % went in 3 h, or 30 % an hour; the last 10 % lasts
        // 20 minutes and runs out before the reset. The 7 d window lost 10 % in one day, so its 90
        // % would last nine days, beyond the six left.
        fixture.script[QuotaProvider::claude].answer = QList<QuotaReading>{
            QuotaReading{u"w"_s, u"5 h"_s, 10.0, std::nullopt, now.addSecs(2 * 3600), 300},
            QuotaReading{u"d"_s, u"7 d"_s, 90.0, std::nullopt, now.addDays(6), 7 * 24 * 60}};
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        fixture.refresh();
        QStringList lines = tray->toolTip().split(u'\n');
        QCOMPARE(lines.size(), 4); // the window that lasts has no line
        // Just the beginnings are compared, because the times that follow depend on when the test
        // runs.
        QVERIFY2(lines[2].startsWith(u"Nejméně: Claude · 5 h 10 %, obnovení "_s), qPrintable(lines[2]));
        QVERIFY2(lines[3].startsWith(u"Claude · 5 h: dojde "_s), qPrintable(lines[3]));
        fixture.settings.setValue(u"showPace"_s, false);
        // Switching the pace off removes the last line and leaves the first three as they were.
        QCOMPARE(tray->toolTip().split(u'\n'), lines.mid(0, 3));
    }

    void escapeGoesBackToTheCards_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("closes");
        QTest::newRow("cards") << u"cards"_s << true;
        QTest::newRow("settings") << u"settings"_s << false;
        QTest::newRow("add account") << u"add"_s << false;
        QTest::newRow("history") << u"history"_s << false;
    }

    void escapeGoesBackToTheCards()
    {
        QFETCH(QString, page);
        QFETCH(bool, closes);
        TrayFixture fixture;
        HistoryStore history(fixture.dir.filePath(u"history.sqlite"_s), HistoryStore::Role::command);
        // The store gets a history database in the fixture's temporary directory, so the history
        // page has one to read.
        fixture.store.setHistory(&history);
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        fixture.refresh();
        tray->openDashboard();
        DashboardView *dashboard = tray->dashboard();
        if (page == u"settings"_s)
            dashboard->setShowSettings(true);
        else if (page == u"add"_s)
            dashboard->showAddAccount(true);
        else if (page == u"history"_s)
            dashboard->showHistory(QuotaProvider::claude);
        QVERIFY(dashboard->showsReadings() == (page == u"cards"_s));
        QWidget *focused = QApplication::focusWidget();
        // The key goes to the focused widget, as real typing would, so a field that swallowed
        // Escape would be noticed. If the focus is nowhere or outside the panel, the panel gets
        // it.
        QTest::keyClick(focused && dashboard->isAncestorOf(focused) ? focused : dashboard, Qt::Key_Escape);
        if (closes) {
            QVERIFY(!tray->dashboard());
        } else {
            // Going back must keep the same panel object, not close it and build another.
            QCOMPARE(tray->dashboard(), dashboard);
            QVERIFY(dashboard->showsReadings());
            QVERIFY(!dashboard->showsAddAccount());
        }
        tray->closeDashboard();
        // The history is declared after the fixture and is destroyed before the store, so the
        // store must let go of it first.
        fixture.store.setHistory(nullptr);
    }

    void panelIsBuiltOnOpenAndGoneOnClose()
    {
        TrayFixture fixture;
        QList<QuotaReading> many;
        // The readings run from 0 % for model-0 to 97.5 % for model-39. Packed to the lowest, the
        // card hides the other 39, the number its button names.
        for (int i = 0; i < 40; ++i)
            many << reading(u"model-%1"_s.arg(i), 2.5 * i);
        fixture.script[QuotaProvider::gemini].answer = many;
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        QVERIFY(!tray->dashboard());
        fixture.refresh();

        tray->openDashboard();
        // A QPointer turns null when the panel is deleted, which is how the test below sees that
        // closing really frees it.
        QPointer<DashboardView> first = tray->dashboard();
        QVERIFY(first && first->isVisible());
        // A card adds its rows over a few turns of the event loop.
        QTRY_VERIFY(listTexts(first).contains(u"model-39"_s));
        // Taken while the card is still packed; the second panel must match this, which shows that
        // unpacking was not remembered.
        const QStringList shown = listTexts(first);
        // Packed to its lowest reading, the card shows all of them when asked.
        const auto showAll = [](DashboardView *panel) {
            auto *more =
                panel->findChild<QWidget *>(u"card_gemini"_s)->findChild<QPushButton *>(u"cardHiddenRows"_s);
            QTRY_VERIFY(more && more->isVisible());
            QCOMPARE(more->toolTip(), u"a 39 dalších limitů"_s);
            more->click();
        };
        showAll(first);
        auto *scroll = first->findChild<QScrollArea *>(u"contentScroll"_s);
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // Scrolled to the end on purpose, so that a position carried over to the next panel would
        // show up as something other than 0.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTest::keyClick(first, Qt::Key_Escape);
        QVERIFY(!tray->dashboard());
        // The tray lets go of the panel at once, while the object may be deleted later from the
        // event loop, hence the polling.
        QTRY_VERIFY(first.isNull());

        tray->openDashboard();
        DashboardView *second = tray->dashboard();
        QVERIFY(second && second->isVisible());
        QTRY_COMPARE(listTexts(second), shown);
        showAll(second);
        // A scroll range must exist first; without one the position would be 0 whatever had been
        // kept.
        QTRY_VERIFY(second->findChild<QScrollArea *>(u"contentScroll"_s)->verticalScrollBar()->maximum() > 0);
        QCOMPARE(second->findChild<QScrollArea *>(u"contentScroll"_s)->verticalScrollBar()->value(), 0);

        // Closed on the settings, it opens on the list again.
        second->setShowSettings(true);
        // The first toggle closes the panel and the second builds a new one, so `second` must not
        // be used from here on.
        tray->toggleDashboard();
        tray->toggleDashboard();
        QVERIFY(!tray->dashboard()->showsSettings());
        QTRY_COMPARE(listTexts(tray->dashboard()), shown);
    }
};

QUOTAGLASS_REGISTER_TEST(TrayItemTest)
#include "TrayItemTest.moc"
