// SPDX-License-Identifier: MIT
// What the tray item shows whichever way it reaches the desktop, and the panel it opens.
#include "TrayFixture.h"

#include "TestSupport.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Every text the panel's provider list shows, in order.
QStringList listTexts(QWidget *dashboard)
{
    QStringList texts;
    if (auto *list = dashboard->findChild<QWidget *>(u"providerList"_s)) {
        for (QLabel *label : list->findChildren<QLabel *>())
            texts << label->text();
    }
    return texts;
}

} // namespace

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
            if (!action->isSeparator())
                actions << action->text();
        }
        QCOMPARE(actions, (QStringList{u"Otevřít Quotaglass"_s, u"Obnovit nyní"_s, u"Ukončit"_s}));
        fixture.refresh();
        QCOMPARE(tray->toolTip(), u"Quotaglass\nC 30% · A — · Cl 70% · G 50%"_s);
        const QImage live = tray->currentIcon().pixmap(64).toImage();
        fixture.settings.setValue(u"showMenuPercentages"_s, false);
        const QImage plain = tray->currentIcon().pixmap(64).toImage();
        QVERIFY(live != plain);
        tray->toggleDashboard();
        QVERIFY(tray->dashboard()->isVisible());
        tray->toggleDashboard();
        QVERIFY(!tray->dashboard());
    }

    void paceLinesFollowTheSetting()
    {
        TrayFixture fixture;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        fixture.script.claude = QList<QuotaReading>{
            QuotaReading{u"w"_s, u"5 h"_s, 10.0, std::nullopt, now.addSecs(2 * 3600), 300},
            QuotaReading{u"d"_s, u"7 d"_s, 90.0, std::nullopt, now.addDays(6), 7 * 24 * 60}};
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        fixture.refresh();
        QStringList lines = tray->toolTip().split(u'\n');
        QCOMPARE(lines.size(), 3); // the window that lasts has no line
        QVERIFY2(lines[2].startsWith(u"Claude · 5 h: dojde "_s), qPrintable(lines[2]));
        fixture.settings.setValue(u"showPace"_s, false);
        QCOMPARE(tray->toolTip(), u"Quotaglass\nC 30% · A — · Cl 10% · G 50%"_s);
    }

    void panelIsBuiltOnOpenAndGoneOnClose()
    {
        TrayFixture fixture;
        QList<QuotaReading> many;
        for (int i = 0; i < 12; ++i)
            many << reading(u"model-%1"_s.arg(i), 10.0 * i);
        fixture.script.gemini = many;
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        QVERIFY(!tray->dashboard());
        fixture.refresh();

        tray->openDashboard();
        QPointer<DashboardView> first = tray->dashboard();
        QVERIFY(first && first->isVisible());
        const QStringList shown = listTexts(first);
        QVERIFY(shown.contains(u"model-11"_s));
        auto *scroll = first->findChild<QScrollArea *>(u"contentScroll"_s);
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTest::keyClick(first, Qt::Key_Escape);
        QVERIFY(!tray->dashboard());
        QTRY_VERIFY(first.isNull());

        tray->openDashboard();
        DashboardView *second = tray->dashboard();
        QVERIFY(second && second->isVisible());
        QCOMPARE(listTexts(second), shown);
        QTRY_VERIFY(second->findChild<QScrollArea *>(u"contentScroll"_s)->verticalScrollBar()->maximum() > 0);
        QCOMPARE(second->findChild<QScrollArea *>(u"contentScroll"_s)->verticalScrollBar()->value(), 0);

        // Closed on the settings, it opens on the list again.
        second->setShowSettings(true);
        tray->toggleDashboard();
        tray->toggleDashboard();
        QVERIFY(!tray->dashboard()->showsSettings());
        QCOMPARE(listTexts(tray->dashboard()), shown);
    }
};

QUOTAGLASS_REGISTER_TEST(TrayItemTest)
#include "TrayItemTest.moc"
