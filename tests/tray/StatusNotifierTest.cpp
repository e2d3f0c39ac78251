// SPDX-License-Identifier: MIT
// The tray item on a private session bus, read by a watcher and host of our own as a desktop reads it.
#include "FakeWatcher.h"
#include "ItemReader.h"
#include "MenuReader.h"
#include "TrayFixture.h"

#include "TestSupport.h"

#include <QCheckBox>
#include <QCursor>
#include <QDBusObjectPath>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>

// Drives a real tray item over D-Bus and checks what a desktop's host would see of it. For every
// test row init() brings up the fixture, a watcher with a host and the tray, waits for the
// registration, then points the item and menu readers at the registered name; cleanup() takes it
// all down again. The tests script the providers' answers, refresh the store and read properties,
// signals and menu entries back through the bus. Signals reach the readers later than the change
// that caused them, so spies are set first and flush() runs before they are counted. Tray and
// readers share one process, so waiting for a reply must keep the event loop turning.
class StatusNotifierTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TrayFixture> m_fixture;
    // Its connection is the one m_item and m_menu read through, so both go before it does.
    std::unique_ptr<FakeWatcher> m_desktop;
    // Made by m_fixture, so it must be gone before the fixture is.
    std::unique_ptr<TrayItem> m_tray;
    std::unique_ptr<ItemReader> m_item;
    std::unique_ptr<MenuReader> m_menu;
    // Never set back: Qt keeps bus connections by name for the whole process, so each desktop
    // needs a name not used before.
    int m_desktops = 0;

    // Leaves the readers empty: after a restart a test that wants to read again calls readItem()
    // itself. The new watcher is built before the assignment destroys an old one, so a test that
    // replaces a desktop resets m_desktop first, to have the old panel gone when the new one
    // appears.
    void startDesktop()
    {
        // These were bound to the old desktop's connection.
        m_item.reset();
        m_menu.reset();
        m_desktop = std::make_unique<FakeWatcher>(u"desktop%1"_s.arg(++m_desktops), true);
    }

    // Needs a running desktop and a tray that is registering with it.
    void readItem()
    {
        // The registration comes over the bus some turns of the event loop later, and constFirst()
        // below needs a list that is not empty.
        QTRY_COMPARE(m_desktop->items().size(), 1);
        m_item = std::make_unique<ItemReader>(m_desktop->items().constFirst(), m_desktop->connection());
        m_menu = std::make_unique<MenuReader>(m_desktop->items().constFirst(), m_desktop->connection());
    }

    // Opens the panel's settings and switches "showMenuPercentages" as a user does.
    void switchMenuPercentages()
    {
        m_tray->openDashboard();
        m_tray->dashboard()->setShowSettings(true);
        auto *toggle = m_tray->dashboard()->findChild<QCheckBox *>(u"menuPercentagesToggle"_s);
        QVERIFY(toggle);
        toggle->click();
    }

    // Empty for an entry that has no label property, such as a separator.
    static QString labelOf(const MenuReader::Entry &entry)
    {
        return entry.properties.value(u"label"_s).toString();
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<TrayFixture>();
        // The watcher is there before the tray, so the tray finds a desktop when it starts.
        startDesktop();
        m_tray = m_fixture->tray();
        readItem();
        // The watcher lists the item before the tray need have heard back, so the mode is waited
        // for as well.
        QTRY_COMPARE(m_tray->mode(), TrayItem::Mode::statusNotifier);
    }

    void cleanup()
    {
        // Readers first, as they use the desktop's connection; then the tray, so that it does not
        // see its watcher vanish; the fixture it came from last.
        m_item.reset();
        m_menu.reset();
        m_tray.reset();
        m_desktop.reset();
        m_fixture.reset();
    }

    void registersUnderItsOwnName()
    {
        // The name is built from this process's id and a number, as in
        // org.kde.StatusNotifierItem-4711-1 for process 4711, so that two running items cannot
        // clash.
        const QString name = m_desktop->items().constFirst();
        QVERIFY2(QRegularExpression(
                     u"^org\\.kde\\.StatusNotifierItem-%1-\\d+$"_s.arg(QCoreApplication::applicationPid()))
                     .match(name)
                     .hasMatch(),
                 qPrintable(name));
        QCOMPARE(m_item->read(u"Id"_s).value.toString(), u"quotaglass"_s);
        // With a host reading the item there must be no second icon beside it.
        QCOMPARE(m_tray->fallbackIcon(), nullptr);
    }

    void registersAgainWhenThePanelRestarts()
    {
        const QString name = m_desktop->items().constFirst();
        m_desktop.reset();
        // Lets the event loop run while no watcher exists, so the tray can notice the loss before
        // the new panel comes.
        QTest::qWait(50);
        startDesktop();
        QTRY_COMPARE(m_desktop->items(), QStringList{name});
        // This time with no pause: the old watcher's end and the new one's start may reach the
        // tray back to back. It must still register, once and under the same name.
        m_desktop.reset();
        startDesktop();
        QTRY_COMPARE(m_desktop->items(), QStringList{name});
        QCOMPARE(m_tray->mode(), TrayItem::Mode::statusNotifier);
        QCOMPARE(m_tray->fallbackIcon(), nullptr);
    }

    // One row for each property, with the D-Bus signature that hosts expect: a value of the right
    // content but another wire type would be unreadable to them.
    void properties_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QVariant>("value"); // invalid: checked in a test of its own
        const auto row = [](const char *property, const char *signature, const QVariant &value) {
            QTest::newRow(property) << QString::fromLatin1(property) << QString::fromLatin1(signature)
                                    << value;
        };
        row("Category", "s", u"ApplicationStatus"_s);
        row("Id", "s", u"quotaglass"_s);
        row("Title", "s", u"Quotaglass"_s);
        row("Status", "s", u"Active"_s);
        row("IconName", "s", QString());
        row("IconPixmap", "a(iiay)", {});
        row("AttentionIconPixmap", "a(iiay)", {});
        row("ToolTip", "(sa(iiay)ss)", {});
        row("ItemIsMenu", "b", false);
        row("Menu", "o", QVariant::fromValue(QDBusObjectPath(u"/MenuBar"_s)));
        // Nothing has been refreshed yet, so each provider shows a dash. The guide still gives the
        // widest usual text, from which a host can reserve the room.
        row("XAyatanaLabel", "s", u"C — · A — · Cl — · G —"_s);
        row("XAyatanaLabelGuide", "s", u"C 100% · A 100% · Cl 100% · G 100%"_s);
    }

    void properties()
    {
        QFETCH(QString, property);
        QFETCH(QString, signature);
        QFETCH(QVariant, value);
        const ItemReader::Value read = m_item->read(property);
        QCOMPARE(read.signature, signature);
        // For the rows without a value only the signature is compared; pixmaps and the tooltip
        // arrive as a QDBusArgument that has to be taken apart first.
        if (value.isValid())
            QCOMPARE(read.value, value);
    }

    void toolTipHoldsTheSummaryAndThePaceLinesAsMarkup()
    {
        // The reading has 10 % left and resets in 2 h, with a window of 300 minutes: 3 h have
        // passed, 90 % went at 30 % an hour, and the last 10 % take a third of an hour. The name
        // holds <, > and & to show the escaping.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // 90 % used in the first 3 h of a 5 h window: at that rate the rest lasts 20 minutes.
        m_fixture->script[QuotaProvider::codex].answer = QList<QuotaReading>{
            QuotaReading{u"w"_s, u"a<b & c>"_s, 10.0, std::nullopt, now.addSecs(2 * 3600), 300}};
        m_fixture->refresh();

        // The fields come off one stream in the order of (sa(iiay)ss), so the pixmaps have to be
        // read, though there are none, before title and text can be.
        const QDBusArgument tip = m_item->read(u"ToolTip"_s).value.value<QDBusArgument>();
        QString iconName, title, text;
        tip.beginStructure();
        tip >> iconName;
        QCOMPARE(ItemReader::pixmaps(tip).size(), 0);
        tip >> title >> text;
        tip.endStructure();
        QCOMPARE(title, u"Quotaglass"_s);
        const QStringList lines = text.split(u'\n');
        // The summary, the lowest reading and one pace line, as only Codex is on course to run out
        // before its reset.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], u"C 10% · A — · Cl 70% · G 50%"_s);
        QVERIFY2(lines[1].startsWith(u"Nejméně: OpenAI Codex · a&lt;b &amp; c&gt; 10 %, obnovení "_s),
                 qPrintable(lines[1]));
        // Other words may stand between "dojde" and the time, and they take the first capture; the
        // hour is the second and the minutes the third.
        const QRegularExpressionMatch line =
            QRegularExpression(u"^OpenAI Codex · a&lt;b &amp; c&gt;: dojde (.+ )?v (\\d{1,2}):(\\d{2})"_s)
                .match(lines[2]);
        QVERIFY2(line.hasMatch(), qPrintable(lines[2]));
        // Counted from when the store observed the reading, not from `now` above, or a minute's
        // turn in between could fail the test. Observed at 14:50, it runs out at 15:10 local time.
        const QTime runsOut =
            m_fixture->store.snapshot(QuotaProvider::codex).observedAt->addSecs(20 * 60).toLocalTime().time();
        QCOMPARE(line.captured(2).toInt(), runsOut.hour());
        QCOMPARE(line.captured(3).toInt(), runsOut.minute());
        // The fallback icon's tooltip is plain text.
        QVERIFY2(m_tray->toolTip().contains(u"OpenAI Codex · a<b & c>: dojde "_s),
                 qPrintable(m_tray->toolTip()));
    }

    void iconPixmapsAtEverySize()
    {
        // Connecting the spy makes the interface subscribe to the signal on the bus. The flush
        // after it goes over the same connection, so the subscription is in force before the
        // refresh.
        QSignalSpy icons(m_item.get(), &ItemReader::NewIcon);
        m_item->flush();
        const QList<ItemReader::Pixmap> before =
            ItemReader::pixmaps(m_item->read(u"IconPixmap"_s).value.value<QDBusArgument>());
        QList<int> sizes;
        for (const ItemReader::Pixmap &pixmap : before) {
            QCOMPARE(pixmap.width, pixmap.height);
            QVERIFY(!pixmap.image.isNull());
            sizes << pixmap.width;
        }
        // The order counts too: constLast() below relies on 64 being the last.
        QCOMPARE(sizes, (QList<int>{16, 22, 24, 32, 48, 64}));
        m_fixture->refresh();
        m_item->flush();
        QVERIFY(icons.size() > 0);
        const QList<ItemReader::Pixmap> after =
            ItemReader::pixmaps(m_item->read(u"IconPixmap"_s).value.value<QDBusArgument>());
        // Ratio 1.0 asks for 64 real pixels whatever the screens' scaling, and the format is made
        // the same because images of different formats never compare equal.
        const QImage drawn =
            m_tray->currentIcon().pixmap(QSize(64, 64), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(after.constLast().image, drawn);
        // Without a visible change the comparison above would also hold for an icon that ignores
        // the refresh.
        QVERIFY(after.constLast().image != before.constLast().image);
        const QList<ItemReader::Pixmap> attention =
            ItemReader::pixmaps(m_item->read(u"AttentionIconPixmap"_s).value.value<QDBusArgument>());
        // A host may show this one while the status is NeedsAttention, so it has to carry the same
        // bars.
        QCOMPARE(attention.constLast().image, drawn);
        // Checks nothing: it leaves the drawn icon in the working directory to be looked at.
        drawn.save(QDir::current().filePath(u"tray-icon.png"_s));
    }

    void labelFollowsTheSummaryAndTheSetting()
    {
        QSignalSpy labels(m_item.get(), &ItemReader::XAyatanaNewLabel);
        QSignalSpy icons(m_item.get(), &ItemReader::NewIcon);
        QSignalSpy toolTips(m_item.get(), &ItemReader::NewToolTip);
        m_item->flush();
        // Each provider's answer changes the summary once.
        m_fixture->refresh();
        m_item->flush();
        // Three and not four: Antigravity has no reading, so its dash stays and announces nothing.
        QCOMPARE(labels.size(), 3);
        QCOMPARE(labels.constLast(),
                 (QVariantList{u"C 30% · A — · Cl 70% · G 50%"_s, u"C 100% · A 100% · Cl 100% · G 100%"_s}));
        QCOMPARE(m_item->read(u"XAyatanaLabel"_s).value.toString(), u"C 30% · A — · Cl 70% · G 50%"_s);
        QCOMPARE(icons.size(), 3);
        QCOMPARE(toolTips.size(), 3);

        // The same answers again, and an unchanged Antigravity check: nothing to announce.
        m_fixture->refresh();
        m_fixture->store.readPassiveSources();
        m_item->flush();
        QCOMPARE(labels.size(), 3);
        QCOMPARE(icons.size(), 3);
        QCOMPARE(toolTips.size(), 3);

        // A single changed value, 30 to 41, must give a single further signal although all
        // providers are asked again.
        m_fixture->script[QuotaProvider::codex].answer = readings(41);
        m_fixture->refresh();
        m_item->flush();
        QCOMPARE(labels.size(), 4);
        QCOMPARE(labels.constLast().at(0).toString(), u"C 41% · A — · Cl 70% · G 50%"_s);

        switchMenuPercentages();
        m_item->flush();
        QCOMPARE(labels.size(), 5);
        // Switched off, the label and its guide are both announced as empty, so that a host takes
        // the text away.
        QCOMPARE(labels.constLast(), (QVariantList{QString(), QString()}));
        QCOMPARE(m_item->read(u"XAyatanaLabel"_s).value.toString(), QString());
        // Three from the first refresh, one from the change to 41 and one from the switch.
        QCOMPARE(icons.size(), 5); // the plain symbol instead of the bars
        // The settings are still open from the first switch, so the same box is clicked again and
        // the label must return with the current numbers.
        m_tray->dashboard()->findChild<QCheckBox *>(u"menuPercentagesToggle"_s)->click();
        m_item->flush();
        QCOMPARE(labels.size(), 6);
        QCOMPARE(labels.constLast().at(0).toString(), u"C 41% · A — · Cl 70% · G 50%"_s);
    }

    // The guide follows the visible providers only. Gemini is given a count and no percentage
    // here, and as no "100%" could stand for that, the guide repeats the count itself.
    void labelGuideWithSomeProvidersHidden()
    {
        m_fixture->store.setVisible(QuotaProvider::codex, false);
        m_fixture->store.setVisible(QuotaProvider::antigravity, false);
        m_fixture->script[QuotaProvider::gemini].answer = readings(std::nullopt, 12345);
        m_fixture->refresh();
        QCOMPARE(m_item->read(u"XAyatanaLabel"_s).value.toString(), u"Cl 70% · G 12345 ks"_s);
        QCOMPARE(m_item->read(u"XAyatanaLabelGuide"_s).value.toString(), u"Cl 100% · G 12345 ks"_s);
        // With every provider hidden the label falls back to the application's name instead of
        // going empty.
        m_fixture->store.setVisible(QuotaProvider::claude, false);
        m_fixture->store.setVisible(QuotaProvider::gemini, false);
        QCOMPARE(m_item->read(u"XAyatanaLabel"_s).value.toString(), u"Quotaglass"_s);
    }

    void needsAttentionWhileAReadingIsAtZero()
    {
        QSignalSpy statuses(m_item.get(), &ItemReader::NewStatus);
        m_item->flush();
        // One reading out of two is enough, even with the other at 80, and 0.4 already counts as
        // zero.
        m_fixture->script[QuotaProvider::claude].answer =
            QList<QuotaReading>{reading(u"a"_s, 80), reading(u"b"_s, 0.4)};
        m_fixture->refresh();
        m_item->flush();
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses.at(0).at(0).toString(), u"NeedsAttention"_s);
        QCOMPARE(m_item->read(u"Status"_s).value.toString(), u"NeedsAttention"_s);
        // The same state again must not be announced twice.
        m_fixture->refresh();
        m_item->flush();
        QCOMPARE(statuses.size(), 1);
        // A hidden provider no longer counts towards the status, so hiding it ends the alarm
        // without any new reading.
        m_fixture->store.setVisible(QuotaProvider::claude, false);
        m_item->flush();
        QCOMPARE(statuses.size(), 2);
        QCOMPARE(m_item->read(u"Status"_s).value.toString(), u"Active"_s);
    }

    // `given` is what the host sends, `pointer` where the mouse really is, `anchor` the point the
    // panel should be centred on. A positive `top` is the expected top edge; a negative one is the
    // bottom edge with its sign turned, for a panel above the click. Both are global and leave out
    // the screen's origin, so the second screen has to start at height 0.
    void activateOpensThePanelAtThePointAndClosesIt_data()
    {
        QTest::addColumn<QPoint>("given");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("anchor"); // in Qt's coordinates
        QTest::addColumn<int>("top");
        // The last screen is the scaled one, on which hosts disagree about the unit of the
        // coordinates they send.
        QScreen *right = QGuiApplication::screens().constLast();
        const QPoint origin = right->geometry().topLeft();
        const int ratio = qRound(right->devicePixelRatio());
        // These screens report no bar: the panel keeps twice the click's depth from the edge.
        QTest::newRow("first screen") << QPoint(600, 4) << QPoint(600, 4) << QPoint(600, 4) << 12;
        // A depth of 20 gives 40. In the row above, a depth of 4 gives 12 and not 8, so very
        // shallow clicks keep a larger distance.
        QTest::newRow("first screen, in a bar")
            << QPoint(600, 20) << QPoint(600, 20) << QPoint(600, 20) << 40;
        // Only the offset within the screen is scaled, not its origin: at ratio 2 the host sends
        // origin + (1200, 40) for a click at origin + (600, 20).
        QTest::newRow("scaled screen, device pixels")
            << origin + QPoint(600 * ratio, 20 * ratio) << origin + QPoint(600, 20)
            << origin + QPoint(600, 20) << 40;
        QTest::newRow("scaled screen, logical pixels")
            << origin + QPoint(600, 20) << origin + QPoint(600, 20) << origin + QPoint(600, 20) << 40;
        // Taken as device pixels this would be origin + (450, 390), also a point on the screen, so
        // range alone cannot settle the unit; the pointer's place does. The screen is 800 high,
        // its last row is 799 and the click at 780 lies 19 above it: twice that from the edge puts
        // the bottom at 762.
        QTest::newRow("scaled screen, logical pixels in the device range")
            << origin + QPoint(900, 780) << origin + QPoint(900, 780) << origin + QPoint(900, 780)
            << -(800 - 2 * 19); // above the click: its bottom edge there
    }

    void activateOpensThePanelAtThePointAndClosesIt()
    {
        QFETCH(QPoint, given);
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, anchor);
        QFETCH(int, top);
        QCOMPARE(QGuiApplication::screens().size(), 2); // the second one at twice the pixels
        // Set before the call, as the pointer is under the icon when a user clicks it.
        QCursor::setPos(pointer);
        QCOMPARE(m_item->invoke(u"Activate"_s, {given.x(), given.y()}).type(), QDBusMessage::ReplyMessage);
        // A click's panel is built over a few turns and shows once whole.
        QVERIFY(m_tray->dashboard());
        QTRY_VERIFY(m_tray->dashboard()->isVisible());
        const QRect panel = m_tray->dashboard()->geometry();
        QCOMPARE(panel.size(), m_tray->dashboard()->preferredSize());
        // QRect::bottom() is the last row inside the panel, so one is added to get the edge: 761 +
        // 1 = 762.
        if (top < 0)
            QCOMPARE(panel.bottom() + 1, -top);
        else
            QCOMPARE(panel.top(), top);
        QCOMPARE(panel.center().x(), anchor.x());
        // The same click again closes the panel, and it is gone by the time the reply is here.
        m_item->invoke(u"Activate"_s, {given.x(), given.y()});
        QVERIFY(!m_tray->dashboard());
    }

    // A host may send 0, 0 when it does not know the point. The pointer is put elsewhere, and the
    // panel has only to fit in the primary screen's free area.
    void activateAtTheOriginStillOpensThePanel()
    {
        QCursor::setPos(QPoint(600, 300));
        m_item->invoke(u"Activate"_s, {0, 0});
        QTRY_VERIFY(m_tray->dashboard() && m_tray->dashboard()->isVisible());
        QVERIFY(
            QGuiApplication::primaryScreen()->availableGeometry().contains(m_tray->dashboard()->geometry()));
    }

    // A click's panel is still being built: closing it then leaves none; the menu's "open" finishes it.
    void clickWhileThePanelIsBuilt_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("closed meanwhile") << true;
        QTest::newRow("opened from the menu meanwhile") << false;
    }

    // The QPointer turns null when the view is deleted, which tells a panel that is really gone
    // from one the tray has merely let go of.
    void clickWhileThePanelIsBuilt()
    {
        QFETCH(bool, closed);
        m_item->invoke(u"Activate"_s, {600, 20});
        // Mostly still being built here (the reply may come after it is whole: the same must hold).
        const QPointer<DashboardView> building = m_tray->dashboard();
        QVERIFY(building);
        if (closed) {
            m_tray->closeDashboard();
            QTRY_VERIFY(!building);
            // Delivers whatever building steps are still queued; none of them may bring a panel
            // back.
            QCoreApplication::sendPostedEvents();
            QVERIFY(!m_tray->dashboard());
            return;
        }
        // Unlike a click, this finishes the panel before it returns, so it is checked as visible
        // without waiting.
        m_tray->openDashboard();
        QVERIFY(building && building->isVisible());
        // Steps left over from the click must find the panel complete and neither replace nor hide
        // it.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(m_tray->dashboard(), building.data());
        QVERIFY(building->isVisible());
        const QWidgetList windows = QApplication::topLevelWidgets();
        // Counted among all top-level windows, as a second panel would not show up through
        // dashboard().
        QCOMPARE(std::ranges::count_if(windows,
                                       [](QWidget *window) { return qobject_cast<DashboardView *>(window); }),
                 1);
    }

    void middleClickRefreshes()
    {
        m_item->invoke(u"SecondaryActivate"_s, {10, 10});
        QVERIFY(m_fixture->store.isRefreshing());
        QTRY_VERIFY(!m_fixture->store.isRefreshing());
        QCOMPARE(m_fixture->script[QuotaProvider::codex].calls, 1);
        // Scrolling over the icon is answered but must not fetch anything: the count stays at 1.
        m_item->invoke(u"Scroll"_s, {120, u"vertical"_s});
        QCOMPARE(m_fixture->script[QuotaProvider::codex].calls, 1);
    }

    void contextMenuPopsUpTheMenuThere()
    {
        m_item->invoke(u"ContextMenu"_s, {300, 20});
        QTRY_VERIFY(m_tray->menu()->isVisible());
        QCOMPARE(m_tray->menu()->pos(), QPoint(300, 20));
        m_tray->menu()->hide();
    }

    void menuLayout()
    {
        // The version is a property, so it is asked for through the Properties interface and not
        // through the menu reader, whose calls go to the menu's own interface.
        const QDBusMessage version = awaitReply(m_desktop->connection().asyncCall(
            QDBusMessage::createMethodCall(m_desktop->items().constFirst(), u"/MenuBar"_s,
                                           u"org.freedesktop.DBus.Properties"_s, u"Get"_s)
            << u"com.canonical.dbusmenu"_s << u"Version"_s));
        QCOMPARE(version.arguments().value(0).value<QDBusVariant>().variant().toUInt(), 3u);

        const MenuReader::Entry root = m_menu->layout();
        // Id 0 is the menu itself; the entries are its children.
        QCOMPARE(root.id, 0);
        QCOMPARE(root.properties.value(u"children-display"_s).toString(), u"submenu"_s);
        QStringList shape;
        for (const MenuReader::Entry &entry : root.children)
            shape << (entry.properties.value(u"type"_s) == u"separator"_s ? u"—"_s : labelOf(entry));
        QCOMPARE(shape, (QStringList{u"Otevřít Quotaglass"_s, u"Obnovit nyní"_s, u"—"_s, u"Ukončit"_s}));
        for (const MenuReader::Entry &entry : root.children) {
            if (entry.properties.contains(u"label"_s))
                QCOMPARE(entry.properties.value(u"enabled"_s), QVariant(true));
        }

        // Ids are looked up by label, so the test does not depend on how the menu numbers its
        // entries.
        const int refresh = m_menu->entry(u"Obnovit nyní"_s).id;
        const QDBusMessage label = m_menu->invoke(u"GetProperty"_s, {refresh, u"label"_s});
        QCOMPARE(label.arguments().value(0).value<QDBusVariant>().variant().toString(), u"Obnovit nyní"_s);
        // No entry has the id 99, and asking for one of its properties is an error, not an empty
        // value.
        QCOMPARE(m_menu->invoke(u"GetProperty"_s, {99, u"label"_s}).type(), QDBusMessage::ErrorMessage);
        // False tells the host that the layout it has is still good and need not be fetched again.
        const QDBusMessage needsUpdate = m_menu->invoke(u"AboutToShow"_s, {0});
        QCOMPARE(needsUpdate.arguments().value(0), QVariant(false));
        // A group with at least one known id succeeds and names the unknown ones in its second
        // result; only a group with no known id at all, as below, is an error.
        const QDBusMessage group =
            m_menu->invoke(u"AboutToShowGroup"_s, {QVariant::fromValue(QList<int>{0, 99})});
        QCOMPARE(qdbus_cast<QList<int>>(group.arguments().value(1)), QList<int>{99});
        QCOMPARE(m_menu->invoke(u"AboutToShowGroup"_s, {QVariant::fromValue(QList<int>{98, 99})}).type(),
                 QDBusMessage::ErrorMessage);
    }

    void clickedEntriesDoTheirJob_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("asGroup");
        QTest::newRow("open") << u"Otevřít Quotaglass"_s << false;
        QTest::newRow("open, in a group") << u"Otevřít Quotaglass"_s << true;
        QTest::newRow("refresh") << u"Obnovit nyní"_s << false;
        QTest::newRow("refresh, in a group") << u"Obnovit nyní"_s << true;
    }

    void clickedEntriesDoTheirJob()
    {
        QFETCH(QString, label);
        QFETCH(bool, asGroup);
        const int id = m_menu->entry(label).id;
        // entry() gives -1 for a label it does not find, and 0 would be the root.
        QVERIFY(id > 0);
        if (asGroup) {
            // The unknown id 99 rides along to show that it is reported back while the known entry
            // still does its job.
            const QList<DBusMenu::ItemEvent> events{{id, u"clicked"_s, QDBusVariant(0), 0},
                                                    {99, u"clicked"_s, QDBusVariant(0), 0}};
            const QDBusMessage reply = m_menu->invoke(u"EventGroup"_s, {QVariant::fromValue(events)});
            QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(0)), QList<int>{99});
        } else {
            QCOMPARE(m_menu->click(id).type(), QDBusMessage::ReplyMessage);
        }
        if (label == u"Otevřít Quotaglass") {
            // No waiting: opening from the menu shows the panel before the reply is sent.
            QVERIFY(m_tray->dashboard() && m_tray->dashboard()->isVisible());
        } else {
            // The click's own refresh, seen by its fetch: its scripted answer may well come before
            // the click's reply does, so whether it still runs then says nothing.
            QTRY_COMPARE(m_fixture->script[QuotaProvider::codex].calls, 1);
        }
    }

    void refreshEntryIsDisabledDuringARefresh()
    {
        QSignalSpy updates(m_menu.get(), &MenuReader::ItemsPropertiesUpdated);
        QSignalSpy layouts(m_menu.get(), &MenuReader::LayoutUpdated);
        m_item->flush();
        const int refresh = m_menu->entry(u"Obnovit nyní"_s).id;
        // The revision before the change, against which the one announced later is compared.
        uint revision = 0;
        m_menu->layout(&revision);
        // Keeps the refresh running long enough for the disabled entry to be read over the bus.
        m_fixture->script[QuotaProvider::codex].delay = 300ms;
        // The coroutine starts at the call; the task is kept so that its end can be awaited below.
        QCoro::Task<> cycle = m_fixture->store.refresh();
        m_item->flush();
        QCOMPARE(m_menu->entry(u"Obnovit nyní"_s).properties.value(u"enabled"_s), QVariant(false));
        QCOMPARE(updates.size(), 1);
        const auto updated = updates.at(0).at(0).value<QList<DBusMenu::Item>>();
        // Only the entry that changed is sent, and of it only the changed property, not the label
        // or the rest.
        QCOMPARE(updated.size(), 1);
        QCOMPARE(updated[0].id, refresh);
        QCOMPARE(updated[0].properties, (QVariantMap{{u"enabled"_s, false}}));
        QCOMPARE(layouts.size(), 1);
        // The revision has to grow, or a host could take its stored layout for the current one.
        QVERIFY(layouts.at(0).at(0).toUInt() > revision);
        // A click on a disabled entry does nothing.
        m_menu->click(refresh);
        // Waiting for the whole cycle first makes the count below mean something: had the click
        // started a fetch, it would be 2.
        QCoro::waitFor(cycle);
        m_item->flush();
        QCOMPARE(m_fixture->script[QuotaProvider::codex].calls, 1);
        QCOMPARE(m_menu->entry(u"Obnovit nyní"_s).properties.value(u"enabled"_s), QVariant(true));
        // The second update is the entry being enabled again.
        QCOMPARE(updates.size(), 2);
        const QDBusMessage group = m_menu->invoke(
            u"GetGroupProperties"_s, {QVariant::fromValue(QList<int>{refresh}), QStringList{u"enabled"_s}});
        // The signature is read from the argument before anything is taken out of it, while it
        // still describes the whole array.
        QCOMPARE(group.arguments().value(0).value<QDBusArgument>().currentSignature(), u"a(ia{sv})"_s);
    }
};

QUOTAGLASS_REGISTER_TEST(StatusNotifierTest)
#include "StatusNotifierTest.moc"
