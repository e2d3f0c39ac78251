// SPDX-License-Identifier: MIT
// The panel under a real headless compositor (run-under-compositor.sh starts it): where it lands
// after a click and from the menu, found on screenshots, and how it closes.
#include "TrayItem.h"
#include "WaylandPanelPlacer.h"

#include "PanelPlatform.h"
#include "ScriptedSources.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolTip>

#include "fake-input-client-protocol.h"
#include "plasma-shell-client-protocol.h"

#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <cstring>
#include <unistd.h>

namespace {

// Escape typed on KWin's fake keyboard; KWin delivers it to the focused window.
bool typeEscapeOnKWin()
{
    auto *native = QGuiApplication::platformNativeInterface();
    auto *display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
    wl_event_queue *queue = wl_display_create_queue(display);
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue);
    wl_registry *registry = wl_display_get_registry(wrapper);
    org_kde_kwin_fake_input *input = nullptr;
    static constexpr wl_registry_listener listener{
        [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
            if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
                *static_cast<org_kde_kwin_fake_input **>(data) = static_cast<org_kde_kwin_fake_input *>(
                    wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
        },
        [](void *, wl_registry *, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &input);
    wl_display_roundtrip_queue(display, queue);
    if (input) {
        constexpr uint32_t escape = 1; // KEY_ESC
        org_kde_kwin_fake_input_authenticate(input, "test", "types Escape");
        org_kde_kwin_fake_input_keyboard_key(input, escape, WL_KEYBOARD_KEY_STATE_PRESSED);
        org_kde_kwin_fake_input_keyboard_key(input, escape, WL_KEYBOARD_KEY_STATE_RELEASED);
        wl_display_roundtrip_queue(display, queue);
        org_kde_kwin_fake_input_destroy(input);
    }
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
    return input != nullptr;
}

QString compositor()
{
    return qEnvironmentVariable("QUOTAGLASS_COMPOSITOR");
}

// The whole screen as the compositor shows it: grim on wlroots, KWin's screenshot interface on KWin.
QImage screenshot()
{
    if (compositor() == u"sway"_s) {
        QProcess grim;
        grim.start(u"grim"_s, {u"-t"_s, u"png"_s, u"-"_s});
        if (!grim.waitForFinished(10000) || grim.exitCode() != 0)
            return {};
        return QImage::fromData(grim.readAllStandardOutput(), "PNG");
    }
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {};
    QDBusInterface screenShot(u"org.kde.KWin"_s, u"/org/kde/KWin/ScreenShot2"_s,
                              u"org.kde.KWin.ScreenShot2"_s);
    QDBusReply<QVariantMap> reply = screenShot.call(u"CaptureWorkspace"_s, QVariantMap{},
                                                    QVariant::fromValue(QDBusUnixFileDescriptor(pipe[1])));
    ::close(pipe[1]);
    QByteArray data;
    char buffer[65536];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        data.append(buffer, got);
    ::close(pipe[0]);
    if (!reply.isValid())
        return {};
    const QVariantMap meta = reply.value();
    const QImage image(reinterpret_cast<const uchar *>(data.constData()), meta[u"width"_s].toInt(),
                       meta[u"height"_s].toInt(), meta[u"stride"_s].toInt(),
                       QImage::Format(meta[u"format"_s].toInt()));
    return data.size() >= qsizetype(image.sizeInBytes()) ? image.copy() : QImage();
}

// The bounding box of what differs from the empty desktop's colour, from row `top` down.
QRect drawnArea(const QImage &screen, int top = 0)
{
    if (screen.isNull())
        return {};
    const QImage image = screen.convertToFormat(QImage::Format_RGB32);
    const QRgb background = image.pixel(0, image.height() - 1);
    QRect area;
    for (int y = top; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xffffff) != (background & 0xffffff))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

// A desktop's bar across the top of the screen, as a plasma panel surface: KWin keeps it above
// windows, and tells its clients nothing of the room it takes.
class TopBar {
public:
    explicit TopBar(int height)
    {
        auto *native = QGuiApplication::platformNativeInterface();
        auto *display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
        wl_registry *registry = wl_display_get_registry(display);
        static constexpr wl_registry_listener listener{
            [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
                if (std::strcmp(interface, org_kde_plasma_shell_interface.name) == 0)
                    *static_cast<org_kde_plasma_shell **>(data) = static_cast<org_kde_plasma_shell *>(
                        wl_registry_bind(registry, name, &org_kde_plasma_shell_interface, 1));
            },
            [](void *, wl_registry *, uint32_t) {}};
        wl_registry_add_listener(registry, &listener, &m_shell);
        wl_display_roundtrip(display);
        wl_registry_destroy(registry);
        if (!m_shell)
            return;
        m_window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        m_window.setFixedSize(1280, height);
        QPalette dark = m_window.palette();
        dark.setColor(QPalette::Window, QColor(0x20, 0x24, 0x2a));
        m_window.setPalette(dark);
        m_window.setAutoFillBackground(true);
        m_window.winId();
        auto *surface =
            static_cast<wl_surface *>(native->nativeResourceForWindow("surface", m_window.windowHandle()));
        if (!surface) {
            m_window.show();
            surface = static_cast<wl_surface *>(
                native->nativeResourceForWindow("surface", m_window.windowHandle()));
        }
        m_surface = org_kde_plasma_shell_get_surface(m_shell, surface);
        org_kde_plasma_surface_set_role(m_surface, ORG_KDE_PLASMA_SURFACE_ROLE_PANEL);
        org_kde_plasma_surface_set_position(m_surface, 0, 0);
        m_window.show();
    }
    ~TopBar()
    {
        m_window.hide();
        if (m_surface)
            org_kde_plasma_surface_destroy(m_surface);
        if (m_shell)
            org_kde_plasma_shell_destroy(m_shell);
    }
    bool isShown() const { return m_surface && m_window.isVisible(); }
    QColor color() const { return m_window.palette().color(QPalette::Window); }

private:
    org_kde_plasma_shell *m_shell = nullptr;
    org_kde_plasma_surface *m_surface = nullptr;
    QWidget m_window;
};

} // namespace

class WaylandPanelTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    Script m_script;
    std::unique_ptr<UsageStore> m_store;
    std::unique_ptr<LaunchAtLoginController> m_loginItem;
    std::unique_ptr<TelemetryStore> m_telemetry;
    std::unique_ptr<TrayItem> m_tray;
    int m_pictures = 0;

    bool layerShell() const { return compositor() == u"sway"_s; }

    // Waits until the screen shows the panel where it is expected; keeps the last picture.
    // Waits until the screen shows the panel where it is expected (in logical coordinates, while
    // the pictures have device pixels); keeps the last picture.
    QRect panelOnScreen(const QRect &expected, int below = 0)
    {
        const int scale = int(QGuiApplication::primaryScreen()->devicePixelRatio());
        QRect seen;
        QImage image;
        (void)QTest::qWaitFor(
            [&] {
                image = screenshot();
                const QRect drawn = drawnArea(image, below * scale);
                seen = QRect(drawn.topLeft() / scale, drawn.size() / scale);
                return seen == expected;
            },
            10000);
        // The picture once the panel's content has been drawn too.
        QTest::qWait(300);
        image = screenshot();
        const QString name = u"wayland-%1%2-%3.png"_s.arg(compositor(), scale > 1 ? u"-scaled"_s : QString())
                                 .arg(++m_pictures);
        image.save(QDir::current().filePath(name));
        return seen;
    }

    // The rectangles below are written for a panel 590 px tall; the panel is as tall as its content,
    // and keeps the edge next to the tray: its top below a tray at the top, its bottom above one below.
    QRect asTallAsThePanel(QRect placed) const
    {
        const int height = m_tray->dashboard()->preferredSize().height();
        if (placed.center().y() > 400)
            placed.setTop(placed.bottom() + 1 - height);
        else
            placed.setHeight(height);
        return placed;
    }

    void closeWithEscape(int below = 0)
    {
        QTest::keyClick(m_tray->dashboard(), Qt::Key_Escape);
        QVERIFY(!m_tray->dashboard());
        QVERIFY(QTest::qWaitFor([below] { return drawnArea(screenshot(), below).isEmpty(); }, 10000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 800));
        m_settings = std::make_unique<QSettings>(m_dir.filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
        m_store = std::make_unique<UsageStore>(*m_settings, false, m_script.sources());
        auto login = std::make_unique<ScriptedLogin>();
        login->current = LoginItemStatus::notRegistered;
        m_loginItem = std::make_unique<LaunchAtLoginController>(std::move(login), *m_settings);
        auto backend = std::make_unique<RecordingBackend>();
        backend->configures = false;
        m_telemetry = std::make_unique<TelemetryStore>(*m_settings, std::move(backend));
        m_tray = std::make_unique<TrayItem>(*m_store, *m_loginItem, *m_telemetry, *m_settings);
    }

    void cleanupTestCase() { m_tray.reset(); }

    void offeredShell()
    {
        const WaylandPanelPlacer placer;
        QCOMPARE(placer.mode(),
                 layerShell() ? WaylandPanelPlacer::Mode::layerShell : WaylandPanelPlacer::Mode::plasmaShell);
    }

    void placement_data()
    {
        QTest::addColumn<std::optional<QPoint>>("click");
        QTest::addColumn<QRect>("plasmaShell");
        QTest::addColumn<QRect>("layerShell");
        // A tray at the top right: below the click, centred on it, twice the click's depth from the
        // top, where a bar would end. The layer keeps to the edge.
        QTest::newRow("top right") << std::optional(QPoint(1000, 10)) << QRect(818, 20, 365, 590)
                                   << QRect(818, 8, 365, 590);
        // A host reporting device pixels on a scaled screen: the same place as the first click.
        if (QGuiApplication::primaryScreen()->devicePixelRatio() == 2)
            QTest::newRow("device pixels")
                << std::optional(QPoint(2000, 20)) << QRect(818, 20, 365, 590) << QRect(818, 8, 365, 590);
        // At the bottom right corner: above the click, pushed inside the screen.
        QTest::newRow("bottom corner")
            << std::optional(QPoint(1279, 799)) << QRect(915, 202, 365, 590) << QRect(915, 202, 365, 590);
        // From the menu: at the edge and side of the last click.
        QTest::newRow("menu") << std::optional<QPoint>() << QRect(915, 202, 365, 590)
                              << QRect(915, 202, 365, 590);
    }

    void placement()
    {
        QFETCH(std::optional<QPoint>, click);
        QFETCH(QRect, plasmaShell);
        QFETCH(QRect, layerShell);
        if (click)
            m_tray->openDashboardAt(*click);
        else
            m_tray->openDashboard();
        QVERIFY(QTest::qWaitForWindowExposed(m_tray->dashboard()));
        QTRY_VERIFY(m_tray->dashboard()->findChild<QWidget *>(u"card_codex"_s)->isVisible());
        const QRect expected = asTallAsThePanel(this->layerShell() ? layerShell : plasmaShell);
        QCOMPARE(panelOnScreen(expected), expected);
        QVERIFY(QRect(0, 0, 1280, 800).contains(expected));
        closeWithEscape();
    }

    // A click on a tray in a 26 px bar that the compositor does not report: the panel opens below
    // the bar, not over it.
    void clearOfAnUnreportedBar()
    {
        if (layerShell())
            QSKIP("A layer keeps clear of the bars' exclusive zones itself.");
        const TopBar bar(26);
        QVERIFY(bar.isShown());
        QVERIFY(QTest::qWaitFor([] { return drawnArea(screenshot()) == QRect(0, 0, 1280, 26); }, 10000));
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1280, 800));
        m_tray->openDashboardAt(QPoint(1000, 13));
        QVERIFY(QTest::qWaitForWindowExposed(m_tray->dashboard()));
        QTRY_VERIFY(m_tray->dashboard()->findChild<QWidget *>(u"card_codex"_s)->isVisible());
        // Below the bar the whole panel shows: none of it lies under the bar.
        const QRect expected = asTallAsThePanel(QRect(818, 26, 365, 590));
        QCOMPARE(panelOnScreen(expected, 26), expected);
        closeWithEscape(26);
    }

    void openAndCloseAgain()
    {
        for (int cycle = 0; cycle < 3; ++cycle) {
            m_tray->openDashboardAt(QPoint(640, 5));
            QVERIFY(QTest::qWaitForWindowExposed(m_tray->dashboard()));
            const QRect expected =
                asTallAsThePanel(layerShell() ? QRect(458, 8, 365, 590) : QRect(458, 13, 365, 590));
            QCOMPARE(panelOnScreen(expected), expected);
            m_tray->toggleDashboard();
            QVERIFY(!m_tray->dashboard());
        }
    }

    void intervalChoice()
    {
        m_tray->openDashboardAt(QPoint(1000, 10));
        QVERIFY(QTest::qWaitForWindowExposed(m_tray->dashboard()));
        DashboardView *dashboard = m_tray->dashboard();
        dashboard->setShowSettings(true);
        if (layerShell()) {
            QVERIFY(!dashboard->findChild<QComboBox *>());
            auto *twoMinutes = dashboard->findChild<QAbstractButton *>(u"refreshInterval120"_s);
            QVERIFY(twoMinutes);
            QVERIFY(dashboard->findChild<QAbstractButton *>(u"refreshInterval60"_s)->isChecked());
            // Laid out, then scrolled into view, so the click lands on it.
            QTRY_VERIFY(twoMinutes->height() > 0);
            dashboard->findChild<QScrollArea *>(u"contentScroll"_s)->ensureWidgetVisible(twoMinutes);
            QTRY_COMPARE(dashboard->childAt(twoMinutes->mapTo(dashboard, QPoint(5, 5))), twoMinutes);
            QTest::mouseClick(twoMinutes, Qt::LeftButton);
            QCOMPARE(m_settings->value(u"refreshSeconds"_s).toInt(), 120);
            QVERIFY(twoMinutes->isChecked());
            QVERIFY(!dashboard->findChild<QAbstractButton *>(u"refreshInterval60"_s)->isChecked());
        } else {
            QVERIFY(dashboard->findChild<QComboBox *>(u"refreshIntervalChoice"_s));
        }
        QTest::qWait(300);
        panelOnScreen(asTallAsThePanel(layerShell() ? QRect(818, 8, 365, 590) : QRect(818, 20, 365, 590)));
        dashboard->setShowSettings(false);
        closeWithEscape();
    }

    // Escape from a keyboard, delivered by the compositor to the surface it gave the keyboard to.
    void escapeFromTheKeyboard()
    {
        if (!layerShell()) {
            m_tray->openDashboardAt(QPoint(1000, 10));
            QTRY_VERIFY(m_tray->dashboard()->isActiveWindow());
            QVERIFY(typeEscapeOnKWin());
            QTRY_VERIFY(!m_tray->dashboard());
            return;
        }
        if (QStandardPaths::findExecutable(u"wtype"_s).isEmpty())
            QSKIP("wtype is not installed.");
        // sway hands a layer the keyboard when it appears, so the virtual keyboard comes first and
        // types Escape a few seconds later, once the panel has opened.
        QProcess wtype;
        wtype.start(u"wtype"_s, {u"-s"_s, u"3000"_s, u"-k"_s, u"Escape"_s});
        QTest::qWait(500);
        m_tray->openDashboardAt(QPoint(1000, 10));
        QTRY_VERIFY(m_tray->dashboard()->isActiveWindow());
        QVERIFY(wtype.waitForFinished(10000));
        QTRY_VERIFY(!m_tray->dashboard());
    }

    void noPopupWindowsOnTheLayer()
    {
        if (!layerShell())
            QSKIP("Popups have a parent window under KWin.");
        m_tray->openDashboardAt(QPoint(1000, 10));
        QVERIFY(QTest::qWaitForWindowExposed(m_tray->dashboard()));
        DashboardView *dashboard = m_tray->dashboard();
        auto *refresh = dashboard->findChild<QWidget *>(u"headerRefreshButton"_s);
        QCOMPARE(refresh->accessibleDescription(), u"Obnovit limity"_s);
        // Hovering long enough for a tooltip, and asking for a context menu.
        QTest::mouseMove(refresh);
        QTest::qWait(1500);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
        dashboard->setShowSettings(true);
        QCoreApplication::sendEvent(dashboard->findChild<QLineEdit *>(u"codexPathField"_s), &menu);
        QTest::qWait(300);
        QVERIFY(!QToolTip::isVisible());
        QWindowList shown;
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible())
                shown << window;
        }
        QCOMPARE(shown, QWindowList{dashboard->windowHandle()});
        dashboard->setShowSettings(false);
        closeWithEscape();
    }

    // The folder chooser keeps the panel open and what was typed on its page: over the panel as a
    // dialog under KWin, in the panel itself on the layer, which can have no windows of its own.
    void folderChooser()
    {
        const QTemporaryDir folders;
        QVERIFY(QDir(folders.path()).mkdir(u".codex-work"_s));
        const QString folder = QDir(folders.path()).filePath(u".codex-work"_s);
        m_tray->openDashboardAt(QPoint(1000, 10));
        QPointer<DashboardView> dashboard = m_tray->dashboard();
        QVERIFY(QTest::qWaitForWindowExposed(dashboard));
        dashboard->showAddAccount(true);
        auto *name = dashboard->findChild<QLineEdit *>(u"accountNameField"_s);
        QTest::keyClicks(name, u"prace"_s);
        auto *choose = dashboard->findChild<QAbstractButton *>(u"chooseFolderButton"_s);
        QTRY_VERIFY(choose->isVisible() && choose->height() > 0);
        QTest::mouseClick(choose, Qt::LeftButton);
        QPointer<QFileDialog> chooser;
        QTRY_VERIFY((chooser = dashboard->findChild<QFileDialog *>(u"folderChooser"_s)) &&
                    chooser->isVisible());
        QCOMPARE(chooser->isWindow(), !layerShell());
        if (chooser->isWindow())
            QTRY_COMPARE(QApplication::activeWindow(), chooser.data());
        chooser->setDirectory(folders.path());
        QTest::qWait(500);
        QVERIFY(dashboard && m_tray->dashboard() == dashboard);
        const bool scaled = QGuiApplication::primaryScreen()->devicePixelRatio() > 1;
        const QString picture =
            u"wayland-%1%2-chooser.png"_s.arg(compositor(), scaled ? u"-scaled"_s : QString());
        QVERIFY(screenshot().save(QDir::current().filePath(picture)));

        auto *typed = chooser->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(typed);
        typed->setText(folder);
        QTRY_COMPARE(chooser->selectedFiles(), QStringList{folder});
        QTest::mouseClick(chooser->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open),
                          Qt::LeftButton);
        QTRY_VERIFY(!chooser);
        QVERIFY(dashboard && m_tray->dashboard() == dashboard);
        // The layer has the keyboard only where there is one (escapeFromTheKeyboard).
        if (!layerShell())
            QTRY_COMPARE(QApplication::activeWindow(), dashboard.data());
        QVERIFY(dashboard->showsAddAccount());
        QCOMPARE(name->text(), u"prace"_s);
        QCOMPARE(dashboard->findChild<QLineEdit *>(u"accountFolderField"_s)->text(), folder);
        dashboard->showAddAccount(false);
        dashboard->setShowSettings(false);
        closeWithEscape();
    }
};

QUOTAGLASS_REGISTER_TEST(WaylandPanelTest)
#include "WaylandPanelTest.moc"
