// SPDX-License-Identifier: MIT
// Which item the desktop gets: ours once a watcher with a host appears within the wait, else the
// QSystemTrayIcon for an XEmbed-only tray, else the panel as a window; never two items.
#include "FakeWatcher.h"
#include "TrayFixture.h"

#include "TestSupport.h"

#include <QDBusConnectionInterface>
#include <QLabel>

using namespace std::chrono_literals;

// Runs a TrayItem on the session bus with a FakeWatcher that is missing, present without a host,
// or gaining one, and follows the mode it settles in. The tests start in `waiting`, then poll
// while the event loop runs, since the wait and the bus traffic both need that loop. The end state
// is checked from several sides: the names on the bus, the watcher's own list, the fallback icon
// and the dashboard. The bus is shared by the whole session, so an item of another program would
// upset the counts. The metatype lets a mode be a column of test data.
Q_DECLARE_METATYPE(TrayItem::Mode)

namespace {

bool onTheBus(const QString &name)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

QStringList itemsOnTheBus()
{
    QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames().value();
    // The filter matches the prefix anywhere in a name, so items of any process count, not just
    // the one under test.
    names = names.filter(u"org.kde.StatusNotifierItem-"_s);
    return names;
}

} // namespace

class TrayFallbackTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutAHostTheFallbackTakesOver_data()
    {
        QTest::addColumn<bool>("watcher");
        QTest::addColumn<bool>("systemTray");
        QTest::addColumn<TrayItem::Mode>("mode");
        QTest::newRow("no watcher, an XEmbed tray") << false << true << TrayItem::Mode::fallbackIcon;
        QTest::newRow("a watcher without a host, an XEmbed tray")
            << true << true << TrayItem::Mode::fallbackIcon;
        QTest::newRow("no watcher, no tray") << false << false << TrayItem::Mode::standalone;
        QTest::newRow("a watcher without a host, no tray") << true << false << TrayItem::Mode::standalone;
    }

    void withoutAHostTheFallbackTakesOver()
    {
        QFETCH(bool, watcher);
        QFETCH(bool, systemTray);
        QFETCH(TrayItem::Mode, mode);
        TrayFixture fixture;
        std::unique_ptr<FakeWatcher> desktop =
            watcher ? std::make_unique<FakeWatcher>(u"panel"_s, false) : nullptr;
        // One second is long enough to observe `waiting` below, yet well inside the default
        // five-second limit of the polling macros.
        const std::unique_ptr<TrayItem> tray = fixture.tray(TrayFixture::options(1s, systemTray));
        QCOMPARE(tray->mode(), TrayItem::Mode::waiting);
        QCOMPARE(itemsOnTheBus().size(), 1);
        // The name is kept now because the item is expected to leave the bus, after which there
        // would be nothing to look it up by.
        const QString name = itemsOnTheBus().constFirst();

        QTRY_COMPARE(tray->mode(), mode);
        QVERIFY(!onTheBus(name));
        // The watcher learns over the bus that the item has gone, which can come after the mode
        // has changed, so its list is polled.
        if (desktop)
            QTRY_VERIFY(desktop->items().isEmpty());
        if (mode == TrayItem::Mode::fallbackIcon) {
            QVERIFY(tray->fallbackIcon() && tray->fallbackIcon()->isVisible());
            QCOMPARE(tray->fallbackIcon()->toolTip(), u"Quotaglass\nC — · A — · Cl — · G —"_s);
            QVERIFY(!tray->fallbackIcon()->icon().isNull());
            // The icon is already up when the readings arrive, so this checks that its tooltip is
            // updated in place.
            fixture.refresh();
            QCOMPARE(tray->fallbackIcon()->toolTip(),
                     u"Quotaglass\nC 30% · A — · Cl 70% · G 50%\nNejméně: OpenAI Codex · r 30 %"_s);
        } else {
            QCOMPARE(tray->fallbackIcon(), nullptr);
            QVERIFY(tray->dashboard() && tray->dashboard()->isVisible());
            QVERIFY(tray->dashboard()->windowFlags() & Qt::Window);
            QVERIFY(!(tray->dashboard()->windowFlags() & Qt::FramelessWindowHint));
            // The window says why it is one, once, above the cards.
            const QList<QLabel *> notes = tray->dashboard()->findChildren<QLabel *>(u"noTrayNote"_s);
            QCOMPARE(notes.size(), 1);
            QVERIFY(notes.constFirst()->isVisible());
            QCOMPARE(notes.constFirst()->text(),
                     u"Toto pracovní prostředí nezobrazuje ikony v systémové liště. V GNOME pomůže rozšíření "
                     u"AppIndicator (v Debianu balíček gnome-shell-extension-appindicator)."_s);
            // The note and the card may have different parents, whose own y values cannot be
            // compared; both are mapped to the dashboard first.
            const auto top = [&tray](const QString &name) {
                QWidget *widget = tray->dashboard()->findChild<QWidget *>(name);
                return widget->mapTo(tray->dashboard(), QPoint()).y();
            };
            QVERIFY(top(u"noTrayNote"_s) < top(u"card_codex"_s));
            // Minimised, it comes back when opened again, as a second start opens it.
            tray->dashboard()->showMinimized();
            // The window system may confirm the minimising later, so the state is polled before
            // the panel is opened again.
            QTRY_VERIFY(tray->dashboard()->windowState() & Qt::WindowMinimized);
            tray->openDashboard();
            QVERIFY(!(tray->dashboard()->windowState() & Qt::WindowMinimized));
            QVERIFY(tray->dashboard()->isVisible());
        }

        // A panel that comes later finds nothing of ours: the fallback stays the only item.
        desktop.reset();
        FakeWatcher late(u"late panel"_s, true);
        // An absence cannot be polled for, as the first look would already pass. A fixed pause
        // gives an unwanted registration time to show.
        QTest::qWait(200);
        QVERIFY(late.items().isEmpty());
        QVERIFY(itemsOnTheBus().isEmpty());
        QCOMPARE(tray->mode(), mode);
    }

    // Opened from elsewhere while the wait runs (a second start, a notification), the panel is a
    // panel; once no tray shows up it is the application's window.
    void aPanelOpenedWhileWaitingBecomesTheWindow()
    {
        TrayFixture fixture;
        const std::unique_ptr<TrayItem> tray = fixture.tray(TrayFixture::options(1s, false));
        tray->openDashboard();
        QVERIFY(tray->dashboard() && tray->dashboard()->isVisible());
        QVERIFY(tray->dashboard()->windowFlags() & Qt::FramelessWindowHint);
        QTRY_COMPARE(tray->mode(), TrayItem::Mode::standalone);
        // The dashboard is asked for again, so the check holds whether the panel was changed or
        // replaced.
        QVERIFY(tray->dashboard() && tray->dashboard()->isVisible());
        QVERIFY(!(tray->dashboard()->windowFlags() & Qt::FramelessWindowHint));
    }

    void aHostWithinTheWaitCounts_data()
    {
        QTest::addColumn<bool>("watcherFirst");
        QTest::newRow("a watcher with its host appears") << false;
        QTest::newRow("the host registers with a watcher already there") << true;
    }

    void aHostWithinTheWaitCounts()
    {
        QFETCH(bool, watcherFirst);
        TrayFixture fixture;
        std::unique_ptr<FakeWatcher> desktop =
            watcherFirst ? std::make_unique<FakeWatcher>(u"panel"_s, false) : nullptr;
        // The fixture's default wait of 30 s outlasts the polling limit, so here the mode changes
        // because of the host and not because time ran out.
        const std::unique_ptr<TrayItem> tray = fixture.tray();
        if (desktop) {
            QTRY_COMPARE(desktop->items().size(), 1);
            // The item is already registered; the pause shows that a watcher alone does not end
            // the wait.
            QTest::qWait(50);
            QCOMPARE(tray->mode(), TrayItem::Mode::waiting);
            desktop->registerHost();
        } else {
            QTest::qWait(50);
            desktop = std::make_unique<FakeWatcher>(u"panel"_s, true);
        }
        QTRY_COMPARE(tray->mode(), TrayItem::Mode::statusNotifier);
        // One entry also rules out a second registration of the item when the host turns up.
        QCOMPARE(desktop->items().size(), 1);
        QCOMPARE(tray->fallbackIcon(), nullptr);
        QVERIFY(!tray->dashboard());
    }
};

QUOTAGLASS_REGISTER_TEST(TrayFallbackTest)
#include "TrayFallbackTest.moc"
