// SPDX-License-Identifier: MIT
// The panel as a user sees it, found by the controls' identifiers, on the offscreen platform.
#include "DashboardView.h"
#include "DateText.h"
#include "ElidedLabel.h"
#include "HistoryStore.h"
#include "PanelPlacement.h"
#include "ProviderCard.h"
#include "ProviderRegistry.h"
#include "QuotaBar.h"
#include "QuotaRow.h"
#include "Spinner.h"
#include "Style.h"

#include "PanelPlatform.h"
#include "ScriptedSources.h"
#include "SettableClock.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// A control of that name that `root` shows (widgets for absent parts are kept hidden).
template <class T = QWidget> T *shown(QWidget *root, const QString &name)
{
    // The whole tree below `root` is searched, and a twin that is hidden does not hide one that
    // shows. isVisibleTo leaves out whether `root` itself is on the screen, so this also works on
    // a row or card that was never shown.
    for (T *widget : root->findChildren<T *>(name)) {
        if (widget->isVisibleTo(root))
            return widget;
    }
    return nullptr;
}

QString textOf(QWidget *root, const QString &name)
{
    // A label that is absent and one that is empty both give an empty string. Tests that care
    // about the difference ask shown instead.
    auto *label = shown<QLabel>(root, name);
    return label ? label->text() : QString();
}

QColor colorOf(const QWidget *widget)
{
    // WindowText is the role a QLabel draws its text in, so this is the colour the user sees on a
    // label.
    return widget->palette().color(QPalette::WindowText);
}

// The direct children of `parent`'s layout, in layout order, by object name.
QStringList layoutOrder(QWidget *parent, const QString &prefix)
{
    QStringList names;
    // A parent without a layout gives an empty list, and spacers are skipped since they have no
    // widget. Hidden widgets are left out too, so the result is the order as seen.
    for (int i = 0; parent->layout() && i < parent->layout()->count(); ++i) {
        QWidget *widget = parent->layout()->itemAt(i)->widget();
        // The prefix is cut from the names: "card_codex" with "card_" becomes "codex". An empty
        // prefix takes each visible widget by its full name.
        if (widget && widget->isVisibleTo(parent) && widget->objectName().startsWith(prefix))
            names << widget->objectName().mid(prefix.size());
    }
    return names;
}

QPalette darkPalette()
{
    // Backgrounds and the text on them are set in pairs (window, base, button), so that no light
    // text is left on a light background.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2E));
    palette.setColor(QPalette::WindowText, QColor(0xEC, 0xEC, 0xEE));
    palette.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x20));
    palette.setColor(QPalette::Text, QColor(0xEC, 0xEC, 0xEE));
    palette.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3D));
    palette.setColor(QPalette::ButtonText, QColor(0xEC, 0xEC, 0xEE));
    palette.setColor(QPalette::Highlight, QColor(0x0A, 0x84, 0xFF));
    palette.setColor(QPalette::Link, QColor(0x64, 0xB5, 0xFF));
    return palette;
}

QString accessibleName(QWidget *widget)
{
    // The name is asked of the accessibility interface, as a screen reader would, and not of the
    // widget's property. A button without a name of its own can thus still answer with its text.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Every widget of `root` that shows text lies within `bounds` (in root's coordinates), horizontally.
QStringList widerThan(QWidget *root, const QRect &bounds)
{
    // Returns the names of the labels and buttons that stick out, so a failing test can say which
    // they are; an empty list means that all of them fit.
    QStringList outside;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root) ||
            !(qobject_cast<QLabel *>(widget) || qobject_cast<QAbstractButton *>(widget)))
            continue;
        // QRect::right() is the last column inside, on both sides of the comparison. In bounds 340
        // wide starting at 0 it is 339, so a label at 330 that is 20 wide, with a right of 349, is
        // outside.
        const QRect area(widget->mapTo(root, QPoint(0, 0)), widget->size());
        if (area.left() < bounds.left() || area.right() > bounds.right())
            outside << widget->objectName();
    }
    return outside;
}

} // namespace

class DashboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    Script m_script;
    std::unique_ptr<UsageStore> m_store;
    // Points into the object owned by m_loginItem; makeStores renews both together, and after
    // cleanup it must not be used.
    ScriptedLogin *m_login = nullptr;
    std::unique_ptr<LaunchAtLoginController> m_loginItem;
    // Owned by m_telemetry, like m_login by its controller. Tests read the recorded events through
    // it.
    RecordingBackend *m_backend = nullptr;
    std::unique_ptr<TelemetryStore> m_telemetry;
    SettableClock m_clock; // the cards' "now"; the real time when unset
    std::unique_ptr<DashboardView> m_view;
    // The application's font before the first test. Several tests enlarge it, and cleanup puts
    // this one back.
    QFont m_font;

    // Readings with resets, amounts and an error: every part a card can show.
    void fillScript(bool longTexts)
    {
        // A reading is given as id, name, remaining percent, remaining amount, reset time and
        // window length in minutes: 300 for five hours, 1440 for a day, 10080 for a week.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString longWord =
            u"/home/uzivatel/.local/share/nejaka/velmi/dlouha/cesta/bez/mezer/k/souboru.json"_s;
        m_script[QuotaProvider::codex].answer = QList<QuotaReading>{
            QuotaReading{u"primary"_s,
                         longTexts ? u"Codex · 5 h okno s velmi dlouhým názvem, který se nevejde"_s
                                   : u"Codex · 5 h"_s,
                         64.0, std::nullopt, now.addSecs(3 * 3600), 300},
            QuotaReading{u"secondary"_s, u"Codex · týden"_s, 18.0, std::nullopt, now.addDays(4), 10080}};
        // Two extremes on one card: 7 % is low enough for red, and the weekly reading has an
        // amount besides its percentage, which gives it one more text.
        m_script[QuotaProvider::claude].answer = QList<QuotaReading>{
            QuotaReading{u"five_hour"_s, u"Claude · 5 h"_s, 7.0, std::nullopt, now.addSecs(1800), 300},
            QuotaReading{u"seven_day"_s, u"Claude · týden"_s, 55.0, 1234.0, now.addDays(2), 10080}};
        m_script[QuotaProvider::gemini].answer = QList<QuotaReading>{QuotaReading{
            u"pro"_s, u"gemini-2.5-pro · REQUESTS"_s, 100.0, std::nullopt, now.addSecs(86400), 1440}};
        m_script[QuotaProvider::antigravity].connected = true;
        // Antigravity gets a whole snapshot with its own observation time, 45 seconds back, and a
        // plan name; the other three are scripted by their answers.
        m_script[QuotaProvider::antigravity].snapshot =
            ProviderSnapshot{{QuotaReading{u"gemini-3-pro"_s, u"Gemini 3 Pro"_s, 25.0, std::nullopt,
                                           now.addSecs(5 * 3600), std::nullopt}},
                             now.addSecs(-45),
                             std::nullopt,
                             longTexts ? u"Google AI Ultra for Business (annual) s dlouhým doplňkem tarifu"_s
                                       : u"Google AI Pro"_s};
        // Replaces the Gemini readings set above by a failure whose message holds a long path
        // without spaces, which cannot be wrapped between words.
        if (longTexts)
            m_script[QuotaProvider::gemini].answer =
                std::unexpected(CodexError::server(u"Server vrátil chybu "_s + longWord + u" "_s +
                                                   QString(u"a ještě delší popis "_s).repeated(5)));
    }

    DashboardView &view(bool settings = false)
    {
        // Tests that need another store, palette or font have to set it before this call. The
        // clock goes in as well, so what a test sets on it later shows at the next render.
        m_view = std::make_unique<DashboardView>(*m_store, *m_loginItem, *m_telemetry, *m_settings, settings,
                                                 m_clock);
        m_view->show();
        m_view->activateWindow();
        // QVERIFY contains a bare return, which a function returning a reference cannot have, so
        // it sits in a lambda. A failure is recorded, and the view is returned all the same. Only
        // an active window can have the focus, which the keyboard tests depend on.
        [&] { QVERIFY(QTest::qWaitForWindowActive(m_view.get())); }();
        return *m_view;
    }

    void makeStores(bool telemetryConfigures = true)
    {
        // Nothing is fetched by the store itself with false here; the tests start each refresh.
        m_store = std::make_unique<UsageStore>(*m_settings, false, m_script.sources());
        auto login = std::make_unique<ScriptedLogin>();
        // The plain pointer is taken before the ownership moves on, since afterwards there is no
        // other way to reach the object.
        m_login = login.get();
        m_loginItem = std::make_unique<LaunchAtLoginController>(std::move(login), *m_settings);
        auto backend = std::make_unique<RecordingBackend>();
        backend->configures = telemetryConfigures;
        m_backend = backend.get();
        m_telemetry = std::make_unique<TelemetryStore>(*m_settings, std::move(backend));
        m_telemetry->configure();
    }

    void refresh()
    {
        // Waits for the whole cycle and then draws the new snapshots at once. The view has to
        // exist already; where readings must be there first, the tests wait for the store
        // directly.
        QCoro::waitFor(m_store->refresh());
        m_view->render();
    }

    // nullptr where the provider's section is hidden. Tests that expect the same widget after a
    // refresh compare the results of two calls.
    QWidget *card(const QString &provider) { return shown(m_view.get(), u"card_"_s + provider); }

    static void savePicture(QWidget &widget, const QString &name)
    {
        QTest::qWait(20); // the layouts settle, as before any real paint
        widget.grab().save(QDir::current().filePath(name + u".png"_s));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<QSettings>(m_dir->filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
        // The script is emptied before the stores are made, as makeStores takes its sources from
        // it. Without a set time the clock tells the real one.
        m_script = Script{};
        m_clock.set(std::nullopt);
        makeStores();
    }

    void cleanup()
    {
        // Everything that writes settings goes before them, and they before their folder.
        m_view.reset();
        m_telemetry.reset();
        m_loginItem.reset();
        m_store.reset();
        m_settings.reset();
        m_dir.reset();
        // Palette and fonts belong to the application and would carry over into the next test.
        // QPushButton is put back separately because one test gives that class a font of its own.
        QApplication::setPalette(QApplication::style()->standardPalette());
        QApplication::setFont(m_font);
        QApplication::setFont(m_font, "QPushButton");
    }

    // Runs once before the first test, while no test has changed the font yet.
    void initTestCase() { m_font = QApplication::font(); }

    void freshCardsWait()
    {
        DashboardView &dashboard = view();
        QCOMPARE(dashboard.width(), 365);
        QVERIFY(dashboard.height() <= dashboard.screen()->availableGeometry().height() - PanelPlacement::gap);
        QWidget *codex = card(u"codex"_s);
        QVERIFY(codex);
        QCOMPARE(textOf(codex, u"cardWaiting"_s), u"Čekám na první aktualizaci…"_s);
        QCOMPARE(textOf(codex, u"cardTitle"_s), u"OpenAI Codex"_s);
        QCOMPARE(textOf(codex, u"cardSubtitle"_s), u"Přihlášení přes ChatGPT"_s);
        QVERIFY(!shown<QLabel>(codex, u"cardError"_s));
        QVERIFY(!shown<QLabel>(codex, u"cardObserved"_s));
        QCOMPARE(textOf(card(u"gemini"_s), u"cardSubtitle"_s), u"Kvóty CLI · ne webového Gemini ani IDE"_s);
        // The cards have Antigravity second, whereas the switches in the settings have it third;
        // settingsRoundTrip checks that other order.
        QCOMPARE(layoutOrder(dashboard.findChild<QWidget *>(u"providerList"_s), u"card_"_s),
                 (QStringList{u"codex"_s, u"antigravity"_s, u"claude"_s, u"gemini"_s}));
        QCOMPARE(textOf(&dashboard, u"titleLabel"_s), u"Quotaglass"_s);
    }

    void errorsReadingsAndAge()
    {
        // A provider that cannot be asked at all: its card has the error alone, with no waiting
        // line and no time of a last reading.
        m_script[QuotaProvider::codex].installed = false;
        DashboardView &dashboard = view();
        refresh();
        QWidget *codex = card(u"codex"_s);
        QCOMPARE(textOf(codex, u"cardError"_s),
                 u"Codex CLI nebylo nalezeno. Nastav cestu k binárnímu souboru v Nastavení."_s);
        QVERIFY(!shown<QLabel>(codex, u"cardWaiting"_s));
        QVERIFY(!shown<QLabel>(codex, u"cardObserved"_s));
        QCOMPARE(colorOf(codex->findChild<QLabel *>(u"cardError"_s)), Style::orange());

        // Readings, then a failure: the rows stay above the new message, with the last success's time.
        m_script[QuotaProvider::codex].installed = true;
        // The first success brings the reading "r", and the failure after it must leave that row
        // in place.
        refresh();
        m_script[QuotaProvider::codex].answer = std::unexpected(CodexError::timedOut());
        refresh();
        codex = card(u"codex"_s);
        QVERIFY(shown<QuotaRow>(codex, u"quotaRow_r"_s));
        QCOMPARE(textOf(codex, u"cardError"_s), u"Codex neodpověděl do 15 sekund."_s);
        // The card itself shows a relative time ("před …"); the time of day is in the tooltip. It
        // is that of the last success, taken from the snapshot that the failure left standing.
        const QString observed = shown<QLabel>(codex, u"cardObserved"_s)->toolTip();
        QVERIFY2(observed.startsWith(
                     u"Poslední údaj: "_s +
                     DateText::timeOfDay(*m_store->snapshot(QuotaProvider::codex).observedAt) + u", "_s),
                 qPrintable(observed));
        QVERIFY2(textOf(codex, u"cardObserved"_s).startsWith(u"před "_s),
                 qPrintable(textOf(codex, u"cardObserved"_s)));
        QVERIFY(!shown<QLabel>(codex, u"cardStale"_s));
        // The old values are no longer the state of the account: they lose the level's colour.
        QCOMPARE(colorOf(shown<QLabel>(codex, u"rowValue"_s)), Style::secondary());

        // The limit is exact: 600 seconds after the observation the data still counts as current,
        // one second more and it is marked as old. Moving the clock and rendering is enough,
        // without a new fetch.
        m_clock.set(m_store->snapshot(QuotaProvider::codex).observedAt->addSecs(600));
        dashboard.render();
        QVERIFY(!shown<QLabel>(card(u"codex"_s), u"cardStale"_s));
        m_clock.set(m_store->snapshot(QuotaProvider::codex).observedAt->addSecs(601));
        dashboard.render();
        QLabel *stale = shown<QLabel>(card(u"codex"_s), u"cardStale"_s);
        QVERIFY(stale);
        QCOMPARE(stale->text(), u"· starší data"_s);
        QCOMPARE(colorOf(stale), Style::orange());
        savePicture(dashboard, u"dashboard-stale"_s);
    }

    // One look over the cards answers whether work can go on; the settings and the history need it not.
    void headlineOverTheCards()
    {
        // 4.6 % is shown rounded as 5 %. The reading's name has no provider in it, so the headline
        // puts "Claude" in front.
        m_script[QuotaProvider::claude].answer = QList<QuotaReading>{
            QuotaReading{u"w"_s, u"5 h"_s, 4.6, std::nullopt, std::nullopt, std::nullopt}};
        DashboardView &dashboard = view();
        // Before the first refresh no account has a reading, so there is nothing to name as the
        // lowest.
        QVERIFY(!shown<QLabel>(&dashboard, u"headlineLabel"_s));
        refresh();
        QCOMPARE(textOf(&dashboard, u"headlineLabel"_s), u"Nejméně: Claude · 5 h 5 %"_s);
        QVERIFY(shown<QLabel>(&dashboard, u"headlineLabel"_s));
        dashboard.setShowSettings(true);
        QVERIFY(!shown<QLabel>(&dashboard, u"headlineLabel"_s));
        dashboard.setShowSettings(false);
        QVERIFY(shown<QLabel>(&dashboard, u"headlineLabel"_s));
    }

    // Three lines a reading: the reset stays on one line beside the sparkline, and names cut short
    // still read apart.
    void rowsKeepToTheirLines()
    {
        // The times are set as local ones, so the text expected below is the same in any time
        // zone. The reset falls in the next year, which gives the long form of the date, with its
        // year.
        const QDateTime now = QDateTime(QDate(2026, 12, 20), QTime(10, 0), Qt::LocalTime).toUTC();
        const QDateTime farReset = QDateTime(QDate(2027, 1, 3), QTime(22, 1), Qt::LocalTime).toUTC();
        ProviderSnapshot snapshot;
        snapshot.observedAt = now;
        snapshot.readings = {QuotaReading{u"high"_s, u"GPT-5-Codex-Max Extra High Reasoning · 5 h"_s, 64.0,
                                          std::nullopt, farReset, 300},
                             QuotaReading{u"low"_s, u"GPT-5-Codex-Max Extra High Reasonless · 5 h"_s, 30.0,
                                          std::nullopt, farReset, 300}};
        ProviderCard card(ProviderCard::face(QuotaProvider::codex), snapshot, now);
        for (QuotaRow *row : card.findChildren<QuotaRow *>()) {
            auto *line = new QWidget;
            // A plain widget of fixed size stands in for the sparkline and takes its room on the
            // row's line, which is what the reset text has to fit beside.
            line->setFixedSize(64, 14);
            row->addSparkline(line);
        }
        const int width = DashboardView::panelWidth - 28 - 6;
        // No panel lays this card out, so the test gives it a width and the height the card asks
        // for at that width.
        card.resize(width, card.heightForWidth(width));
        card.show();
        QTest::qWait(20);
        auto *high = shown<ElidedLabel>(&card, u"rowName"_s);
        QStringList names;
        for (QuotaRow *row : card.findChildren<QuotaRow *>()) {
            auto *reset = row->findChild<ElidedLabel *>(u"rowReset"_s);
            QCOMPARE(reset->text(), u"Obnovení: 3. 1. 2027 22:01"_s);
            QVERIFY(!reset->isElided());
            QCOMPARE(reset->height(), reset->sizeHint().height()); // one line, not wrapped
            // The name is "… Extra High Reasoning · 5 h". Counted from the end its parts are "h",
            // "5", "·" and "Reasoning", so the section at -4 is the word in which the two names
            // differ.
            auto *name = row->findChild<ElidedLabel *>(u"rowName"_s);
            QVERIFY2(name->isElided(), qPrintable(name->text()));
            // Both rows say " · 5 h": that goes first, and the word they differ in stays.
            QVERIFY2(name->shownText().endsWith(name->text().section(u' ', -4, -4)),
                     qPrintable(name->shownText()));
            QCOMPARE(name->toolTip(), name->text());
            names << name->shownText();
        }
        QVERIFY(high);
        QCOMPARE(names.size(), 2);
        // The names differ only near their end; cut there, both rows would read the same.
        QVERIFY2(names.first() != names.last(), qPrintable(names.join(u" | "_s)));
        // Under an error the old values lose the level's colour, the bar too.
        snapshot.error = u"Codex neodpověděl do 15 sekund."_s;
        // The readings are the same as before; only the error is new. The colour must change
        // although no value did.
        card.setSnapshot(snapshot, now);
        for (QLabel *value : card.findChildren<QLabel *>(u"rowValue"_s))
            QCOMPARE(colorOf(value), Style::secondary());
    }

    // The panel is as tall as what it shows; while open above the tray it grows upwards.
    void heightFollowsTheContent()
    {
        // With three providers hidden a single card is left, which makes the panel short enough to
        // see it grow.
        for (QuotaProvider provider :
             {QuotaProvider::antigravity, QuotaProvider::claude, QuotaProvider::gemini})
            m_store->setVisible(provider, false);
        DashboardView &dashboard = view();
        const int most = dashboard.screen()->availableGeometry().height() - PanelPlacement::gap;
        const int oneCard = dashboard.height();
        QVERIFY2(oneCard < most / 2, qPrintable(QString::number(oneCard)));
        // Places the panel so that its bottom edge is 20 pixels above the lowest it may reach.
        // That is the lower half of the screen, where it has to grow upwards.
        dashboard.move(100, most - oneCard - 20);
        QTRY_VERIFY(dashboard.geometry().top() > most / 2);
        // Taken after the move has arrived and before the refresh, so the comparison below tells
        // whether the growth went to the top edge alone.
        const int bottom = dashboard.geometry().bottom();
        fillScript(false);
        refresh();
        QTRY_VERIFY(dashboard.height() > oneCard);
        QCOMPARE(dashboard.geometry().bottom(), bottom);
        QVERIFY(dashboard.height() <= most);
    }

    // Two readings for each of four providers' default accounts, and for `added` more accounts of
    // Codex and Claude; after a second refresh Gemini's fails over its readings, and Codex's five
    // hours will not last.
    void fillSources(int added)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto two = [&](const QString &first, double firstLeft, const QString &second,
                             double secondLeft) {
            // The first reading has 4 of its 5 hours left, the second 3 of its 7 days, so that a
            // pace can be worked out for both.
            return QList<QuotaReading>{
                QuotaReading{u"five"_s, first, firstLeft, std::nullopt, now.addSecs(4 * 3600), 300},
                QuotaReading{u"week"_s, second, secondLeft, std::nullopt, now.addDays(3), 10080}};
        };
        // One hour of five has passed and 45 % is used. At that rate the other 55 % lasts about 73
        // minutes, well short of the four hours to the reset, so this row gets the warning.
        m_script[QuotaProvider::codex].answer = two(u"Codex · 5 h"_s, 55, u"Codex · 7 dní"_s, 80);
        m_script[QuotaProvider::claude].answer = two(u"Claude · 5 h"_s, 90, u"Claude · 7 dní"_s, 35);
        m_script[QuotaProvider::gemini].answer =
            two(u"gemini-2.5-pro · REQUESTS"_s, 97, u"gemini-2.5-flash · REQUESTS"_s, 20);
        m_script[QuotaProvider::antigravity].connected = true;
        m_script[QuotaProvider::antigravity].snapshot = ProviderSnapshot{
            two(u"Gemini 3 Pro"_s, 88, u"Claude Sonnet 4.5"_s, 64), now, {}, u"Google AI Pro"_s};
        QuotaSourceList sources = m_script.sources();
        for (int i = 0; i < added; ++i) {
            // Even numbers go to Codex, odd ones to Claude: with `added` at 2 there is account a0
            // for Codex and a1 for Claude.
            const QuotaProvider provider = i % 2 ? QuotaProvider::claude : QuotaProvider::codex;
            sources.push_back(std::make_unique<Script::Source>(
                m_script,
                Account{.provider = provider, .key = u"a%1"_s.arg(i), .name = u"Práce %1"_s.arg(i)}));
        }
        // Replaces the store that init made, so it has to run before view(), which builds on the
        // store present at that time.
        m_store = std::make_unique<UsageStore>(*m_settings, false, std::move(sources));
    }

    // What a user sees without scrolling: every reading's name and value, or where the screen is
    // short, each card's header and its lowest reading. The pace warning and the error take no line.
    void everyReadingInView_data()
    {
        QTest::addColumn<int>("screenHeight");
        QTest::addColumn<double>("points"); // the desktop's font; 0 for the platform's own
        QTest::addColumn<int>("added");     // accounts besides the four default ones
        QTest::addColumn<bool>("allRows");
        QTest::newRow("4 sources at 800") << 800 << 0.0 << 0 << true;
        QTest::newRow("6 sources at 800") << 800 << 0.0 << 2 << true;
        QTest::newRow("6 sources at 600") << 600 << 0.0 << 2 << false;
        // The large font takes so much room that a screen of 800 is treated like the short one:
        // the lowest reading of each card is enough.
        QTest::newRow("6 sources at 800, 16 pt") << 800 << 16.0 << 2 << false;
    }

    void everyReadingInView()
    {
        QFETCH(int, screenHeight);
        QFETCH(double, points);
        QFETCH(int, added);
        QFETCH(bool, allRows);
        if (points > 0) {
            QFont font = QApplication::font();
            font.setPointSizeF(points);
            QApplication::setFont(font);
        }
        fillSources(added);
        DashboardView &dashboard = view();
        // A bar holding the tray along the top of the screen.
        const QRect available(0, 28, 1280, screenHeight - 28);
        // The limit stands in for the screen's height, so one test platform can play screens of
        // different sizes: 800 less the bar of 28 leaves 772, less the gap.
        dashboard.setHeightLimit(available.height() - PanelPlacement::gap);
        refresh();
        // The second refresh fails for Gemini, whose readings from the first one stay. The card
        // then has both rows and an error to fit in.
        m_script[QuotaProvider::gemini].answer = std::unexpected<FetchError>(GeminiError::timedOut);
        refresh();
        QTest::qWait(20);
        QVERIFY(dashboard.height() <= available.height() - PanelPlacement::gap);
        auto *scroll = dashboard.findChild<QScrollArea *>(u"contentScroll"_s);
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        // The widget's rectangle is moved into the viewport's coordinates and has to lie in it
        // completely; a row cut at the edge does not count as seen.
        const auto inView = [&](QWidget *widget) {
            const QRect area(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
            return widget->isVisibleTo(&dashboard) && scroll->viewport()->rect().contains(area);
        };
        const QList<ProviderCard *> cards = dashboard.findChildren<ProviderCard *>();
        QCOMPARE(cards.size(), 4 + added);
        for (ProviderCard *card : cards) {
            const QString name = card->objectName();
            QVERIFY2(inView(shown(card, u"cardTitle"_s)), qPrintable(name));
            QList<QuotaRow *> rows = card->findChildren<QuotaRow *>();
            QCOMPARE(rows.size(), 2);
            // Sorted by what remains, lowest first, so that cutting the list to one leaves the
            // reading that matters most. The percentage can be dereferenced because fillSources
            // gives one to each reading.
            std::ranges::sort(rows, {}, [](QuotaRow *row) { return *row->reading().remainingPercent; });
            if (!allRows)
                rows.resize(1);
            for (QuotaRow *row : rows) {
                auto *rowName = row->findChild<ElidedLabel *>(u"rowName"_s);
                QVERIFY2(inView(rowName) && inView(row->findChild<QLabel *>(u"rowValue"_s)),
                         qPrintable(name + u' ' + row->reading().name));
                // A name may be shortened, but at least eight characters have to stay, or all of
                // it if it has fewer.
                QVERIFY2(rowName->shownText().size() >= std::min<qsizetype>(8, rowName->text().size()),
                         qPrintable(rowName->shownText()));
                // A reset without a line of its own is said in the row's tooltip.
                if (!row->findChild<QLabel *>(u"rowReset"_s)->isVisibleTo(row))
                    QVERIFY2(row->toolTip().startsWith(u"Obnovení: "_s), qPrintable(row->toolTip()));
            }
        }
        // The failure is told on the header's line, the pace on the bar.
        QWidget *gemini = card(u"gemini"_s);
        QCOMPARE(textOf(gemini, u"cardError"_s), u"Gemini neodpovědělo do časového limitu."_s);
        QVERIFY(inView(shown(gemini, u"cardError"_s)));
        QVERIFY(shown<QuotaBar>(card(u"codex"_s), u"rowBar"_s));
        // The five-hour reading of Codex is the one that will not last, so its bar has to mark
        // what is missing.
        QVERIFY(shown<QuotaRow>(card(u"codex"_s), u"quotaRow_five"_s)->findChild<QuotaBar *>()->shortfall());
        savePicture(dashboard, u"dashboard-%1-sources-%2%3"_s.arg(4 + added)
                                   .arg(screenHeight)
                                   .arg(points > 0 ? u"-%1pt"_s.arg(points) : QString()));
    }

    // Each page is as tall as what it shows: no blank to scroll into past its end, and opening
    // another keeps the edge next to the tray where it was.
    void pagesAreTheirContentsHeight_data()
    {
        QTest::addColumn<int>("limit"); // the room the screen leaves; 0 for the whole screen
        QTest::addColumn<bool>("trayBelow");
        QTest::newRow("tray above") << 0 << false;
        QTest::newRow("tray below") << 0 << true;
        QTest::newRow("short screen, tray above") << 420 << false;
        QTest::newRow("short screen, tray below") << 420 << true;
    }

    void pagesAreTheirContentsHeight()
    {
        QFETCH(int, limit);
        QFETCH(bool, trayBelow);
        fillScript(false);
        DashboardView &dashboard = view();
        if (limit > 0)
            dashboard.setHeightLimit(limit);
        refresh();
        const QRect available = dashboard.screen()->availableGeometry();
        // Where the placer put it, as it says.
        dashboard.setProperty(PanelPlacement::trayBelowProperty, trayBelow);
        // QRect::bottom() is the last row inside, which explains the +1. On a screen 800 high with
        // a gap g and a panel height h, the top is 799 - g - h + 1, so the panel's own bottom is
        // 799 - g.
        dashboard.move(100, trayBelow ? available.bottom() - PanelPlacement::gap - dashboard.height() + 1
                                      : available.top() + PanelPlacement::gap);
        QTRY_COMPARE(dashboard.pos().x(), 100);
        // The edge next to the tray, which has to stay put on each page: the bottom one with the
        // tray below, the top one with it above.
        const int edge = trayBelow ? dashboard.geometry().bottom() : dashboard.geometry().top();
        auto *scroll = dashboard.findChild<QScrollArea *>(u"contentScroll"_s);
        // The steps build on each other: cards to settings, settings to the add page, back to the
        // settings, back to the cards. The panel thus has to grow and shrink in both directions.
        const std::function<void()> pages[] = {
            [&] { dashboard.setShowSettings(true); },
            [&] { dashboard.showAddAccount(true); },
            [&] { dashboard.showAddAccount(false); },
            [&] { dashboard.setShowSettings(false); },
        };
        QStringList heights;
        for (const std::function<void()> &open : pages) {
            open();
            QTest::qWait(20);
            QTRY_COMPARE(trayBelow ? dashboard.geometry().bottom() : dashboard.geometry().top(), edge);
            heights << QString::number(dashboard.height());
            QScrollBar *bar = scroll->verticalScrollBar();
            // Lower than the room it has means that the whole page is shown, so there must be
            // nothing to scroll. At the full height the check below applies instead.
            if (dashboard.height() < (limit > 0 ? limit : available.height() - PanelPlacement::gap)) {
                QVERIFY2(bar->maximum() == 0, qPrintable(heights.join(u' ')));
                continue;
            }
            // Scrolled to the end, the last thing shown ends at the bottom of the view.
            bar->setValue(bar->maximum());
            int bottom = 0;
            // Only the direct children are measured, and the lowest bottom edge among the visible
            // ones counts. More than 12 pixels of empty space after it would be a blank end to
            // scroll into.
            for (QWidget *widget : scroll->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (widget->isVisibleTo(scroll->widget()))
                    bottom =
                        std::max(bottom, widget->mapTo(scroll->viewport(), QPoint(0, widget->height())).y());
            }
            QVERIFY2(scroll->viewport()->height() - bottom <= 12,
                     qPrintable(u"%1 of %2"_s.arg(bottom).arg(scroll->viewport()->height())));
        }
    }

    // A larger desktop font widens the panel as much as it enlarges the panel's own fonts, icons
    // too, up to the screen's width; at the usual size or smaller it keeps its width.
    void widthGrowsWithTheFont_data()
    {
        QTest::addColumn<double>("points");
        QTest::addColumn<int>("width");
        QTest::newRow("platform's own") << 0.0 << 365;
        QTest::newRow("9 pt") << 9.0 << 365;
        // 16 pt: the scale's 13 is drawn at 16 pt, or larger where the smallest size needs it.
        QTest::newRow("16 pt") << 16.0 << -1;
        // At 60 points the computed width exceeds the screen, so the panel stops at the 800 pixels
        // given here, or at the available width if that is less.
        QTest::newRow("wider than the screen") << 60.0 << 800;
    }

    void widthGrowsWithTheFont()
    {
        QFETCH(double, points);
        QFETCH(int, width);
        if (points > 0) {
            QFont font = QApplication::font();
            font.setPointSizeF(points);
            QApplication::setFont(font);
        }
        // How much the panel's own scale has grown: its size 13 drawn at 16 points gives 16 / 13,
        // about 1.23. A width of -1 in the data is worked out from it, here 365 × 1.23, or 449
        // pixels.
        const double growth = Style::font(13).pointSizeF() / 13;
        if (width < 0)
            width = qRound(365 * growth);
        fillScript(false);
        DashboardView &dashboard = view();
        refresh();
        QCOMPARE(dashboard.width(), std::min(width, dashboard.screen()->availableGeometry().width()));
        QCOMPARE(dashboard.preferredSize().width(), dashboard.width());
        // The icon's size is asked in device-independent pixels, as the pixmap may hold more on a
        // dense screen. It grows with the font (15 × 1.23 gives 18) but does not shrink below 15.
        const int icon =
            shown<QLabel>(card(u"codex"_s), u"cardIcon"_s)->pixmap().deviceIndependentSize().width();
        QCOMPARE(icon, qRound(15 * std::max(1.0, growth)));
        // At 60 points the width is held by the screen and not by the text, so names may be cut
        // there.
        if (points > 20)
            return;
        // The names keep the room they have at the usual size.
        for (const QString &name : {u"cardTitle"_s, u"rowName"_s})
            QVERIFY2(!shown<ElidedLabel>(card(u"codex"_s), name)->isElided(), qPrintable(name));
    }

    void everyProviderHasItsIcon()
    {
        // Goes through the registry, so a provider added there without an SVG in the resources
        // fails here instead of showing a card without an icon.
        for (const ProviderDescriptor *descriptor : ProviderRegistry::all())
            QVERIFY2(
                QFile::exists(u":/icons/"_s + ProviderCard::face(descriptor->provider).symbol + u".svg"_s),
                qPrintable(descriptor->icon));
    }

    void staleRule()
    {
        const QDateTime observed = QDateTime::currentDateTimeUtc();
        // The rule behind the mark seen in errorsReadingsAndAge: older than 600 seconds, not as
        // old as that. An observation that lies ahead of the clock, as after the clock was set
        // back, does not count as old.
        QVERIFY(!ProviderCard::isStale(observed, observed.addSecs(600)));
        QVERIFY(ProviderCard::isStale(observed, observed.addSecs(601)));
        QVERIFY(!ProviderCard::isStale(observed, observed.addSecs(-3600)));
    }

    void detailShowsInTheHeader()
    {
        // The plan's name is part of the snapshot. Codex has none, and its card must not show an
        // empty label in its place.
        m_script[QuotaProvider::antigravity].snapshot = ProviderSnapshot{
            {reading(u"gemini-3-pro"_s, 55)}, QDateTime::currentDateTimeUtc(), std::nullopt, u"Pro tier"_s};
        m_script[QuotaProvider::antigravity].connected = true;
        view();
        refresh();
        QCOMPARE(textOf(card(u"antigravity"_s), u"cardDetail"_s), u"Pro tier"_s);
        QVERIFY(!shown<QLabel>(card(u"codex"_s), u"cardDetail"_s));
    }

    void rowTexts_data()
    {
        QTest::addColumn<std::optional<double>>("percent");
        QTest::addColumn<std::optional<double>>("amount");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("bar");
        QTest::addColumn<QString>("amountLine");
        // The colours change at 25 and 10: above 25 green, above 10 up to 25 orange, 10 and below
        // red. The rows stand on both sides of each limit.
        QTest::newRow("100") << std::optional(100.0) << std::optional<double>() << u"100 % zbývá"_s
                             << u"green"_s << true << QString();
        // 25.01 is shown as 25 % yet stays green, while a true 25 is orange: the colour follows
        // the exact value and not the rounded text. The same goes for 10.4 and 10.
        QTest::newRow("25.01") << std::optional(25.01) << std::optional<double>() << u"25 % zbývá"_s
                               << u"green"_s << true << QString();
        QTest::newRow("25") << std::optional(25.0) << std::optional<double>() << u"25 % zbývá"_s
                            << u"orange"_s << true << QString();
        QTest::newRow("10.4") << std::optional(10.4) << std::optional<double>() << u"10 % zbývá"_s
                              << u"orange"_s << true << QString();
        QTest::newRow("10") << std::optional(10.0) << std::optional<double>() << u"10 % zbývá"_s << u"red"_s
                            << true << QString();
        QTest::newRow("0") << std::optional(0.0) << std::optional<double>() << u"0 % zbývá"_s << u"red"_s
                           << true << QString();
        // Rounding reaches both ends: 99.6 reads as 100 % and 0.4 as 0 %, although neither limit
        // is quite full or quite used up.
        QTest::newRow("99.6") << std::optional(99.6) << std::optional<double>() << u"100 % zbývá"_s
                              << u"green"_s << true << QString();
        QTest::newRow("0.4") << std::optional(0.4) << std::optional<double>() << u"0 % zbývá"_s << u"red"_s
                             << true << QString();
        // An amount without a percentage has no level, so the row keeps the normal text colour and
        // shows no bar.
        QTest::newRow("amount only") << std::optional<double>() << std::optional(250.0) << u"250 zbývá"_s
                                     << u"default"_s << false << QString();
        // With both, the percentage is the row's value and the amount moves to a line of its own.
        QTest::newRow("both") << std::optional(40.0) << std::optional(17.0) << u"40 % zbývá"_s << u"green"_s
                              << true << u"Zbývá 17 jednotek"_s;
        QTest::newRow("neither") << std::optional<double>() << std::optional<double>() << QString()
                                 << QString() << false << QString();
    }

    void rowTexts()
    {
        QFETCH(std::optional<double>, percent);
        QFETCH(std::optional<double>, amount);
        QFETCH(QString, value);
        QFETCH(QString, color);
        QFETCH(bool, bar);
        QFETCH(QString, amountLine);
        QuotaRow row(QuotaReading{u"r"_s, u"Claude · 5 h"_s, percent, amount, std::nullopt, std::nullopt},
                     QDateTime::currentDateTimeUtc());
        auto *valueLabel = shown<QLabel>(&row, u"rowValue"_s);
        QCOMPARE(valueLabel ? valueLabel->text() : QString(), value);
        // "default" and an empty name both end at the normal text colour. In the case with neither
        // value there is no label, and the colour is not compared.
        const QColor expected = color == u"green"    ? Style::green()
                                : color == u"orange" ? Style::orange()
                                : color == u"red"    ? Style::red()
                                                     : row.palette().color(QPalette::WindowText);
        if (valueLabel)
            QCOMPARE(colorOf(valueLabel), expected);
        // The bar is found here as a QProgressBar, of which QuotaBar is one; the row must have
        // none where there is no percentage.
        QCOMPARE(shown<QProgressBar>(&row, u"rowBar"_s) != nullptr, bar);
        QCOMPARE(textOf(&row, u"rowAmount"_s), amountLine);
        QVERIFY(!shown<QLabel>(&row, u"rowReset"_s));
    }

    void aCardLaysOutAtMostFiftyRows()
    {
        // 53 readings against a limit of 50 rows leave three over, which the last line counts: "a
        // 3 další limity".
        const QDateTime now = QDateTime::currentDateTimeUtc();
        ProviderSnapshot snapshot;
        snapshot.observedAt = now;
        for (int i = 0; i < 53; ++i)
            snapshot.readings << QuotaReading{u"pool-%1"_s.arg(i), u"Pool %1"_s.arg(i), 50.0,
                                              std::nullopt,        std::nullopt,        std::nullopt};
        ProviderCard card(ProviderCard::face(QuotaProvider::codex), snapshot, now);
        // Made a few at a time, in order, over several turns of the event loop.
        QCOMPARE(card.findChildren<QuotaRow *>().size(), ProviderCard::rowsPerTurn);
        QTRY_COMPARE(card.findChildren<QuotaRow *>().size(), ProviderCard::maxRows);
        QStringList order;
        for (QuotaRow *row : card.findChildren<QuotaRow *>())
            order << row->reading().id;
        QCOMPARE(order.first(), u"pool-0"_s);
        QCOMPARE(order.last(), u"pool-49"_s);
        auto *more = card.findChild<QLabel *>(u"cardMoreRows"_s);
        QVERIFY(more->isVisibleTo(&card));
        QCOMPARE(more->text(), u"a 3 další limity"_s);
        // A copy of all 53, kept before the list is cut to 50 below; the second card needs the
        // full list.
        const QList<QuotaReading> tooMany = snapshot.readings;
        snapshot.readings.resize(ProviderCard::maxRows);
        card.setSnapshot(snapshot, now);
        // At exactly the limit nothing is left over, so the line goes away again.
        QVERIFY(!more->isVisibleTo(&card));

        // The lines under the rows keep their order, whichever of them a card needed first.
        ProviderSnapshot failed;
        failed.error = u"Codex neodpověděl do 15 sekund."_s;
        ProviderCard late(ProviderCard::face(QuotaProvider::codex), failed, now);
        failed.readings = tooMany;
        // This card had an error first and gets its readings later, the reverse of the usual
        // order. The lines must still end up where they belong.
        late.setSnapshot(failed, now);
        QTRY_COMPARE(late.findChildren<QuotaRow *>().size(), ProviderCard::maxRows);
        // Over readings the error is on the header's line, not under them.
        QCOMPARE(layoutOrder(&late, u"card"_s), QStringList({u"MoreRows"_s}));
        QCOMPARE(textOf(&late, u"cardError"_s), failed.error);
        // Czech has three forms here: one for 1, one for 2 to 4, one for 5 and more. The calls
        // stand on both sides of the change between 4 and 5.
        QCOMPARE(ProviderCard::moreRowsText(1), u"a 1 další limit"_s);
        QCOMPARE(ProviderCard::moreRowsText(4), u"a 4 další limity"_s);
        QCOMPARE(ProviderCard::moreRowsText(5), u"a 5 dalších limitů"_s);
        QCOMPARE(ProviderCard::moreRowsText(20908), u"a 20908 dalších limitů"_s);
    }

    void resetLine()
    {
        // Local times again, because "today" and "tomorrow" depend on the local date.
        const QDateTime now = QDateTime(QDate(2026, 12, 24), QTime(10, 0), Qt::LocalTime).toUTC();
        const QDateTime reset = QDateTime(QDate(2026, 12, 24), QTime(18, 30), Qt::LocalTime).toUTC();
        QuotaRow row(QuotaReading{u"r"_s, u"n"_s, std::nullopt, std::nullopt, reset, std::nullopt}, now);
        row.setPace(std::nullopt, now);
        QCOMPARE(textOf(&row, u"rowReset"_s), u"Obnovení: dnes 18:30"_s);
        // Passing no pace still gives the row a new time. Seen from a day earlier, the same reset
        // is tomorrow's.
        row.setPace(std::nullopt, now.addDays(-1));
        QCOMPARE(textOf(&row, u"rowReset"_s), u"Obnovení: zítra 18:30"_s);
    }

    void emptyStateAndOrderOfTheVisible()
    {
        for (QuotaProvider provider : {QuotaProvider::antigravity, QuotaProvider::gemini})
            m_store->setVisible(provider, false);
        DashboardView &dashboard = view();
        QCOMPARE(layoutOrder(dashboard.findChild<QWidget *>(u"providerList"_s), u"card_"_s),
                 (QStringList{u"codex"_s, u"claude"_s}));
        // The connect button belongs to the Antigravity section and goes with it, although that
        // source is not connected.
        QVERIFY(!shown<QPushButton>(&dashboard, u"antigravityConnectButton"_s));
        for (QuotaProvider provider : {QuotaProvider::codex, QuotaProvider::claude})
            m_store->setVisible(provider, false);
        // The store was changed while the view was open, and render brings the cards up to date
        // with it.
        dashboard.render();
        QCOMPARE(textOf(&dashboard, u"emptyStateLabel"_s),
                 u"Všechny sekce jsou skryté. Zapni je v Nastavení → Zobrazené sekce."_s);
        QVERIFY(!card(u"codex"_s));
    }

    // A panel built a part per turn (as the tray builds it for a click) ends as one built at once,
    // also where the store drops accounts after their cards were made.
    void builtInTurnsAsAtOnce_data()
    {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<bool>("droppedMeanwhile");
        QTest::newRow("one account each") << 1 << false;
        QTest::newRow("ten per provider") << 10 << false;
        QTest::newRow("added accounts dropped before the cards are placed") << 3 << true;
    }

    void builtInTurnsAsAtOnce()
    {
        QFETCH(int, accounts);
        QFETCH(bool, droppedMeanwhile);
        fillScript(false);
        QuotaSourceList sources = m_script.sources();
        for (QuotaProvider provider : QuotaProviders::allCases()) {
            // Starts at 1 because the script already has each provider's default account: ten
            // accounts per provider means nine added ones, 40 cards in all.
            for (int added = 1; added < accounts; ++added)
                sources.push_back(
                    std::make_unique<Script::Source>(m_script, Account{.provider = provider,
                                                                       .key = u"k%1"_s.arg(added),
                                                                       .name = u"Účet %1"_s.arg(added)}));
        }
        m_store = std::make_unique<UsageStore>(*m_settings, false, std::move(sources));
        QCoro::waitFor(m_store->refresh());
        // Two panels count as alike if the provider list holds the same visible widgets in the
        // same order and the number of cards agrees. The empty prefix lets buttons and labels in
        // as well.
        const auto shape = [](DashboardView &dashboard) {
            return std::pair(layoutOrder(dashboard.findChild<QWidget *>(u"providerList"_s), {}),
                             dashboard.findChildren<ProviderCard *>().size());
        };

        DashboardView inTurns(*m_store, *m_loginItem, *m_telemetry, *m_settings, false, m_clock, nullptr,
                              DashboardView::Building::inTurns);
        QSignalSpy built(&inTurns, &DashboardView::built);
        // Right after the constructor no card exists; parts appear only as events are delivered.
        QVERIFY(!inTurns.isBuilt());
        QVERIFY(inTurns.findChildren<ProviderCard *>().isEmpty());
        if (droppedMeanwhile) {
            // One part per turn: the shared pieces, the frame, then the cards, until all are made.
            for (int turn = 0; turn < 1000 && inTurns.findChildren<ProviderCard *>().size() < 4 * accounts;
                 ++turn)
                QCoreApplication::sendPostedEvents(&inTurns, QEvent::MetaCall);
            QCOMPARE(inTurns.findChildren<ProviderCard *>().size(), 4 * accounts);
            // This is the moment the case is about: all 12 cards are made, but the panel is not
            // complete yet.
            QVERIFY(!inTurns.isBuilt());
            // The eight added accounts disappear from the store while their cards exist. The
            // finished panel has to end with four cards, like one built afterwards.
            m_store->setAddedAccounts({});
        }
        QVERIFY(built.wait());
        QVERIFY(inTurns.isBuilt());

        DashboardView atOnce(*m_store, *m_loginItem, *m_telemetry, *m_settings, false, m_clock);
        QVERIFY(atOnce.isBuilt());
        QCOMPARE(shape(inTurns), shape(atOnce));
        QCOMPARE(shape(inTurns).second, droppedMeanwhile ? 4 : 4 * accounts);
        for (DashboardView *shown : {&inTurns, &atOnce}) {
            // Both get the size they ask for and are really shown, so that their final sizes can
            // be compared.
            shown->resize(shown->preferredSize());
            shown->show();
            QVERIFY(QTest::qWaitForWindowExposed(shown));
        }
        QTRY_COMPARE(inTurns.size(), atOnce.size());
        QCOMPARE(textOf(&inTurns, u"automaticRefreshInterval"_s),
                 textOf(&atOnce, u"automaticRefreshInterval"_s));
    }

    void connectAndKeychainButtons()
    {
        DashboardView &dashboard = view();
        QPushButton *connectButton = shown<QPushButton>(&dashboard, u"antigravityConnectButton"_s);
        QVERIFY(connectButton);
        QCOMPARE(connectButton->text(), u"Propojit Antigravity CLI"_s);
        QVERIFY(!shown<QPushButton>(&dashboard, u"claudeKeychainButton"_s));
        connectButton->click();
        // Connecting changes the store at once; render then takes the button away and puts the
        // notice up.
        dashboard.render();
        QVERIFY(!shown<QPushButton>(&dashboard, u"antigravityConnectButton"_s));
        QCOMPARE(textOf(&dashboard, u"noticeLabel"_s),
                 u"Propojení nastaveno. Restartuj Antigravity CLI; data se objeví po další události."_s);

        m_script[QuotaProvider::claude].answer =
            std::unexpected(ClaudeClientError::keychainPermissionRequired);
        refresh();
        QPushButton *keychain = shown<QPushButton>(&dashboard, u"claudeKeychainButton"_s);
        QVERIFY(keychain);
        QCOMPARE(keychain->text(), u"Povolit přístup k přihlášení Claude"_s);
        QVERIFY(keychain->isEnabled());
        // The delay keeps the fetch running long enough to look at the button while it is
        // disabled.
        m_script[QuotaProvider::claude].delay = 300ms;
        m_script[QuotaProvider::claude].answer = readings(80);
        keychain->click();
        QVERIFY(m_store->isRefreshing());
        dashboard.render();
        // Searched without regard to visibility, since the point here is its state and not whether
        // it shows.
        QVERIFY(!dashboard.findChild<QPushButton *>(u"claudeKeychainButton"_s)->isEnabled());
        QTRY_VERIFY(!m_store->isRefreshing());
        dashboard.render();
        QVERIFY(!shown<QPushButton>(&dashboard, u"claudeKeychainButton"_s));
        // The click has to go through the fetch that may ask the user for access; an ordinary
        // refresh does not unlock anything.
        QCOMPARE(m_script[QuotaProvider::claude].prompts.last(), true);
    }

    void refreshingDisablesTheControls()
    {
        // Long enough for the checks, the picture and the key press below to happen within the
        // same cycle.
        m_script[QuotaProvider::codex].delay = 400ms;
        DashboardView &dashboard = view();
        auto *wide = dashboard.findChild<QPushButton *>(u"manualRefreshButton"_s);
        auto *header = dashboard.findChild<QPushButton *>(u"headerRefreshButton"_s);
        QCOMPARE(accessibleName(wide), u"Obnovit nyní"_s);
        QCOMPARE(header->toolTip(), u"Obnovit limity"_s);
        QVERIFY(!dashboard.findChild<Spinner *>(u"headerProgress"_s)->isVisible());

        wide->click(); // returns at once; the cycle runs on
        QVERIFY(m_store->isRefreshing());
        QCOMPARE(m_backend->events.last(), u"manual_refresh"_s);
        dashboard.render();
        QCOMPARE(accessibleName(wide), u"Obnovuji…"_s);
        QVERIFY(!wide->isEnabled());
        QVERIFY(!header->isEnabled());
        QVERIFY(dashboard.findChild<Spinner *>(u"headerProgress"_s)->isVisible());
        savePicture(dashboard, u"dashboard-refreshing"_s);
        // The key is sent to the window and not to a widget, so it takes the way of a real key
        // press, through the shortcuts. During a refresh it must start nothing, which the single
        // call counted below confirms.
        QTest::keyClick(dashboard.windowHandle(), Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY(!m_store->isRefreshing());
        QCOMPARE(m_script[QuotaProvider::codex].calls, 1);

        dashboard.render();
        // The same shortcut once the cycle is over and the controls are drawn enabled: now it
        // fetches a second time.
        QTest::keyClick(dashboard.windowHandle(), Qt::Key_R, Qt::ControlModifier);
        QTRY_COMPARE(m_script[QuotaProvider::codex].calls, 2);
        QTRY_VERIFY(!m_store->isRefreshing());
    }

    void openingFetchesNothing()
    {
        view();
        // Gives a fetch that had been put off to the event loop the chance to happen, so that a
        // zero below means something.
        QTest::qWait(50);
        QCOMPARE(m_script[QuotaProvider::codex].calls + m_script[QuotaProvider::gemini].calls +
                     m_script[QuotaProvider::claude].calls + m_script[QuotaProvider::antigravity].calls,
                 0);
        QCOMPARE(m_backend->events.last(), u"dashboard_opened"_s);
    }

    void intervalLine_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("unset") << QVariant() << u"Codex / Claude / Gemini: každých 60 s"_s;
        // 45 is not among the intervals that can be chosen, so the stored value is passed over and
        // the line says 60, as with nothing stored.
        QTest::newRow("45") << QVariant(45) << u"Codex / Claude / Gemini: každých 60 s"_s;
        QTest::newRow("300") << QVariant(300) << u"Codex / Claude / Gemini: každých 300 s"_s;
    }

    void intervalLine()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, text);
        if (stored.isValid())
            m_settings->setValue(u"refreshSeconds"_s, stored);
        DashboardView &dashboard = view();
        QVERIFY2(textOf(&dashboard, u"automaticRefreshInterval"_s).startsWith(text + u" · Antigravity"_s),
                 qPrintable(textOf(&dashboard, u"automaticRefreshInterval"_s)));
    }

    void antigravityLine_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<QString>("text");
        QTest::newRow("watched") << true
                                 << u"Antigravity: nová data se načtou, jakmile je Antigravity CLI uloží"_s;
        QTest::newRow("looked at where it cannot be watched")
            << false << u"Antigravity: kontrola uložených dat každé 2 s"_s;
    }

    void antigravityLine()
    {
        QFETCH(bool, folderExists);
        QFETCH(QString, text);
        m_script[QuotaProvider::antigravity].connected = true;
        // The folder of this file decides: if it exists it can be watched for changes, otherwise
        // the file is looked at every two seconds. The file itself exists in neither case.
        m_script[QuotaProvider::antigravity].watchedFile = m_dir->filePath(u"Quotaglass/antigravity.json"_s);
        if (folderExists)
            QVERIFY(QDir(m_dir->path()).mkdir(u"Quotaglass"_s));
        // Made anew with true, so this store works by itself. It comes after the script and the
        // folder are ready, because it may look at them as soon as it starts.
        m_store = std::make_unique<UsageStore>(*m_settings, true, m_script.sources());
        DashboardView &dashboard = view();
        // The caption line holds both intervals; they are whole in its tooltip.
        QVERIFY(textOf(&dashboard, u"automaticRefreshInterval"_s).endsWith(u" · "_s + text));
        QVERIFY(
            shown(&dashboard, u"automaticRefreshInterval"_s)->toolTip().contains(u"\n"_s + text + u"\n"_s));
        // The store began a cycle of its own; the test waits for its end so that nothing is still
        // being fetched when the stores are taken down.
        QTRY_VERIFY(m_script[QuotaProvider::claude].calls == 1 && !m_store->isRefreshing());
        m_view.reset();
    }

    void settingsRoundTrip()
    {
        DashboardView &dashboard = view();
        // Compared after the settings open: whether the program starts at login may have been
        // changed elsewhere, so it is read again each time.
        const int readsBefore = m_login->reads;
        auto *settingsButton = dashboard.findChild<QPushButton *>(u"settingsButton"_s);
        QCOMPARE(accessibleName(settingsButton), u"Nastavení"_s);
        settingsButton->click();
        QCOMPARE(textOf(&dashboard, u"titleLabel"_s), u"Nastavení"_s);
        QCOMPARE(accessibleName(settingsButton), u"Zpět"_s);
        QCOMPARE(m_backend->events.last(), u"settings_opened"_s);
        QVERIFY(m_login->reads > readsBefore);
        QCOMPARE(dashboard.findChild<QScrollArea *>(u"contentScroll"_s)->verticalScrollBar()->value(), 0);

        auto *section = dashboard.findChild<QWidget *>(u"settingsSection"_s);
        QCOMPARE(layoutOrder(section, u"visibility_"_s),
                 (QStringList{u"codex"_s, u"claude"_s, u"antigravity"_s, u"gemini"_s}));
        QCOMPARE(dashboard.findChild<QCheckBox *>(u"launchAtLoginToggle"_s)->text(),
                 u"Spouštět v systémové liště po přihlášení"_s);
        savePicture(dashboard, u"settings"_s);

        // Switching a provider off fetches nothing; on again, one refresh.
        auto *gemini = dashboard.findChild<QCheckBox *>(u"visibility_gemini"_s);
        // The first click hides the provider and must not fetch; the second shows it again and
        // starts the one refresh whose call is counted.
        gemini->click();
        QVERIFY(!m_store->isVisible(QuotaProvider::gemini));
        QVERIFY(!m_store->isRefreshing());
        gemini->click();
        QVERIFY(m_store->isRefreshing());
        QTRY_VERIFY(!m_store->isRefreshing());
        QCOMPARE(m_script[QuotaProvider::gemini].calls, 1);
        // Switched on while a cycle runs, it is fetched at once all the same.
        gemini->click();
        // Codex is made slow while Gemini is off, so the running cycle is one without Gemini.
        // Switched on in the middle, Gemini gets its second call while that cycle still runs.
        m_script[QuotaProvider::codex].delay = 2s;
        m_store->refresh();
        gemini->click();
        QTRY_COMPARE(m_script[QuotaProvider::gemini].calls, 2);
        QVERIFY(m_store->isRefreshing());
        // The slow cycle alone takes two seconds, so the wait is given more than the usual time.
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isRefreshing(), 10000);
        m_script[QuotaProvider::codex].delay = 10ms;

        auto *interval = dashboard.findChild<QComboBox *>(u"refreshIntervalChoice"_s);
        interval->setCurrentIndex(3);
        // setCurrentIndex does not emit activated, which QComboBox keeps for the user's choice, so
        // the signal is emitted by hand. The fourth entry is the 300 seconds.
        Q_EMIT interval->activated(3);
        QCOMPARE(m_settings->value(u"refreshSeconds"_s).toInt(), 300);
        QVERIFY(textOf(&dashboard, u"automaticRefreshInterval"_s)
                    .startsWith(u"Codex / Claude / Gemini: každých 300 s · "_s));

        settingsButton->click();
        QCOMPARE(m_backend->events.last(), u"dashboard_opened"_s);
        QCOMPARE(textOf(&dashboard, u"titleLabel"_s), u"Quotaglass"_s);
    }

    void telemetryNotConfigured()
    {
        // The stores of init have telemetry that configures; they are replaced before the view is
        // built on them.
        makeStores(false);
        DashboardView &dashboard = view(true);
        QVERIFY(!dashboard.findChild<QCheckBox *>(u"analyticsToggle"_s)->isEnabled());
        QVERIFY(!dashboard.findChild<QCheckBox *>(u"crashesToggle"_s)->isEnabled());
        QVERIFY(!dashboard.findChild<QPushButton *>(u"diagnosticButton"_s)->isEnabled());
        auto *status = dashboard.findChild<QLabel *>(u"telemetryStatus"_s);
        QCOMPARE(status->text(),
                 u"Firebase nelze inicializovat. Ověř GoogleService-Info.plist a identifikátor aplikace."_s);
        // This text stands on the window's own background and not on a card, and the orange is
        // picked to be readable there.
        QCOMPARE(colorOf(status), Style::orange(Style::Surface::window));
    }

    void disconnectOfferedWhileAntigravityIsHidden()
    {
        // Stored before makeStores, so that the new store finds the provider hidden from the
        // start. A hidden section must not take away the way to disconnect its source.
        m_settings->setValue(QuotaProviders::preferenceKey(QuotaProvider::antigravity), false);
        m_script[QuotaProvider::antigravity].connected = true;
        makeStores();
        DashboardView &dashboard = view(true);
        auto *disconnect = dashboard.findChild<QPushButton *>(u"disconnectAntigravityButton"_s);
        QVERIFY(disconnect->isVisibleTo(&dashboard));
        disconnect->click();
        QVERIFY(!m_store->isConnected({QuotaProvider::antigravity, {}}));
        QTRY_VERIFY(!disconnect->isVisibleTo(&dashboard));
    }

    void notificationSettings()
    {
        DashboardView &dashboard = view(true);
        auto *section = dashboard.findChild<QWidget *>(u"settingsSection"_s);
        auto *group = section->findChild<QWidget *>(u"notificationSettings"_s);
        QVERIFY(group);
        // A group of its own, right before privacy.
        int groupAt = -1, privacyAt = -1;
        for (int i = 0; i < section->layout()->count(); ++i) {
            QWidget *widget = section->layout()->itemAt(i)->widget();
            auto *label = qobject_cast<QLabel *>(widget);
            if (widget == group)
                groupAt = i;
            else if (label && label->text() == u"Soukromí a diagnostika")
                privacyAt = i;
        }
        QVERIFY(groupAt >= 0);
        // Two positions apart, so exactly one other item of the layout stands between the group
        // and the privacy heading.
        QCOMPARE(privacyAt, groupAt + 2);
        QCOMPARE(group->findChild<QLabel *>()->text(), u"Upozornění"_s);
        const QList<std::pair<QString, QString>> toggles{
            {u"notifyLowToggle"_s, u"Upozornit, když limit dochází"_s},
            {u"notifyRunsOutToggle"_s, u"Upozornit, když limit při současném tempu nevydrží do obnovení"_s},
            {u"notifyBackToggle"_s, u"Upozornit, když je limit znovu k dispozici"_s}};
        for (const auto &[name, text] : toggles) {
            auto *box = group->findChild<QCheckBox *>(name);
            QCOMPARE(box->accessibleName(), text);
            auto *label = group->findChild<QLabel *>(name + u"Label"_s);
            QCOMPARE(label->text(), text);
            QVERIFY(box->isChecked());
            // The text is a label of its own beside the box, so a click on it has to switch the
            // box too. It turns the setting off here, and the click on the box turns it on again.
            QTest::mouseClick(label, Qt::LeftButton);
            // "Toggle" has six letters, so cutting them leaves the settings key: notifyLowToggle
            // becomes notifyLow.
            QCOMPARE(m_settings->value(name.chopped(6)).toBool(), false);
            box->click();
            QCOMPARE(m_settings->value(name.chopped(6)).toBool(), true);
        }
        auto *levels = group->findChild<QLineEdit *>(u"notifyLevelsField"_s);
        QCOMPARE(levels->text(), u"25, 10"_s);
        auto *unavailable = group->findChild<QLabel *>(u"notificationServiceUnavailable"_s);
        QVERIFY(!unavailable->isVisible());

        // The normal colour is remembered, because the field turns red while its text is no valid
        // list.
        const QColor normal = levels->palette().color(QPalette::Text);
        // Typed key by key: each list that parses on the way is stored, the last one stays.
        for (const auto &[typed, stored] : {std::pair{u"30, 15, 5"_s, u"30, 15, 5"_s},
                                            {u"30, 15,"_s, u"30, 15"_s},
                                            {u"0"_s, u"30, 15"_s},
                                            {u"95"_s, u"95"_s}}) {
            // selectAll makes the first key replace the old text. "30, 15," ends in a comma and is
            // not a list, so the "30, 15" stored a key earlier stays. "0" is refused outright,
            // which leaves the same value, and "95" is accepted again.
            levels->selectAll();
            QTest::keyClicks(levels, typed);
            QCOMPARE(m_settings->value(u"notifyLevels"_s).toString(), stored);
            // The colour is normal exactly where the text in the field is the one that got stored.
            QCOMPARE(levels->palette().color(QPalette::Text), typed == stored ? normal : Style::red());
        }

        dashboard.setNotificationsAvailable(false);
        QVERIFY(unavailable->isVisible());
        QCOMPARE(unavailable->text(), u"Upozornění teď nelze zobrazit: pracovní prostředí je nepřijímá."_s);
        QCOMPARE(colorOf(unavailable), Style::secondary());
        // The settings are built anew each time they open; the answer is kept.
        auto *settingsButton = dashboard.findChild<QPushButton *>(u"settingsButton"_s);
        // The first click leaves the settings and the second opens them again.
        settingsButton->click();
        settingsButton->click();
        // Widgets removed with deleteLater are still children until this event is delivered.
        // Without it the search below could find the label of the old page.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        unavailable = dashboard.findChild<QLabel *>(u"notificationServiceUnavailable"_s);
        QVERIFY(unavailable->isVisible());
        QCOMPARE(dashboard.findChild<QLineEdit *>(u"notifyLevelsField"_s)->text(), u"95"_s);
        QTest::qWait(20);
        auto *scroll = dashboard.findChild<QScrollArea *>(u"contentScroll"_s);
        // Wider contents than the viewport would let the page scroll sideways.
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        scroll->ensureWidgetVisible(dashboard.findChild<QLabel *>(u"notifyBackToggleLabel"_s));
        savePicture(dashboard, u"notification-settings"_s);
        dashboard.setNotificationsAvailable(true);
        QVERIFY(!unavailable->isVisible());
    }

    void longTextsStayInsideThePanel()
    {
        m_script[QuotaProvider::codex].answer =
            std::unexpected(CodexError::server(QString(u"velmi dlouhé chybové hlášení "_s).repeated(8)));
        m_script[QuotaProvider::gemini].answer = QList<QuotaReading>{
            QuotaReading{u"g"_s, u"gemini-2.5-pro-preview-with-a-very-long-model-identifier · REQUESTS"_s,
                         42.0, std::nullopt, QDateTime::currentDateTimeUtc().addSecs(3600), std::nullopt}};
        DashboardView &dashboard = view();
        refresh();
        QTest::qWait(20);
        // As tall as its content, where the screen lets it be; what does not fit scrolls.
        const int most = dashboard.screen()->availableGeometry().height() - PanelPlacement::gap;
        QCOMPARE(dashboard.width(), 365);
        QVERIFY(dashboard.height() <= most);
        auto *scroll = dashboard.findChild<QScrollArea *>(u"contentScroll"_s);
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        // The two have to go together: the list scrolls exactly when the panel has reached the
        // greatest height the screen allows.
        QCOMPARE(scroll->verticalScrollBar()->maximum() > 0, dashboard.height() == most);
        savePicture(dashboard, u"dashboard"_s);
    }

    void longestTextsNeverWidenTheList_data()
    {
        QTest::addColumn<double>("points");
        QTest::newRow("desktop font") << 0.0;
        QTest::newRow("enlarged font") << 20.0;
    }

    void longestTextsNeverWidenTheList()
    {
        QFETCH(double, points);
        if (points > 0) {
            QFont font = QApplication::font();
            font.setPointSizeF(points);
            QApplication::setFont(font);
        }
        fillScript(true);
        // Long in each part: twenty repetitions in the name, an amount of eleven digits, and a
        // reset that is due already.
        m_script[QuotaProvider::codex].answer =
            QList<QuotaReading>{QuotaReading{u"w"_s, QString(u"dlouhý název "_s).repeated(20), 5.0,
                                             99999999999.0, QDateTime::currentDateTimeUtc(), 60}};
        // The failed connection brings a long message without spaces, put up by connectSource
        // below.
        m_script[QuotaProvider::antigravity].connectResult =
            std::unexpected(PlatformError{QString(u"nelze_zapsat_"_s).repeated(30)});
        DashboardView &dashboard = view();
        QCoro::waitFor(m_store->refresh());
        // Old readings with the failure of the next refresh under them, one word of 400 letters.
        m_script[QuotaProvider::codex].answer =
            std::unexpected(CodexError::server(QString(u"x"_s).repeated(400)));
        QCoro::waitFor(m_store->refresh());
        m_store->connectSource({QuotaProvider::antigravity, {}});
        dashboard.render();
        QTest::qWait(20);
        auto *scroll = dashboard.findChild<QScrollArea *>(u"contentScroll"_s);
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        const QStringList outside =
            widerThan(scroll->widget(), QRect(QPoint(0, 0), scroll->viewport()->size()));
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u", "_s)));
        // The plan's name gives way where the cards are packed to a line each.
        if (auto *detail = shown<ElidedLabel>(card(u"antigravity"_s), u"cardDetail"_s);
            detail || points == 0) {
            QVERIFY(detail);
            QVERIFY(detail->isElided());
            QCOMPARE(detail->toolTip(), u"Google AI Ultra for Business (annual) s dlouhým doplňkem tarifu"_s);
        }
        savePicture(dashboard, points > 0 ? u"dashboard-long-texts-large-font"_s : u"dashboard-long-texts"_s);
        // The settings hold long texts of their own, so the same check is made on that page.
        dashboard.setShowSettings(true);
        QTest::qWait(20);
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        QVERIFY(widerThan(scroll->widget(), QRect(QPoint(0, 0), scroll->viewport()->size())).isEmpty());
    }

    void unchangedTickKeepsFocusAndWidgets()
    {
        fillScript(false);
        // Set after fillScript, which connects this source. Without a connection there is a button
        // among the cards that can hold the focus.
        m_script[QuotaProvider::antigravity].connected = false;
        DashboardView &dashboard = view();
        refresh();
        // A QPointer turns null when its widget is deleted, so a card that was rebuilt shows up in
        // the comparisons below.
        QPointer<QWidget> antigravity = card(u"antigravity"_s), codex = card(u"codex"_s);
        QPointer<QWidget> row = shown(codex, u"quotaRow_primary"_s);
        QVERIFY(row);
        QPushButton *connectButton = shown<QPushButton>(&dashboard, u"antigravityConnectButton"_s);
        connectButton->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), connectButton);

        // The two-second check publishes the same snapshot again.
        m_store->readPassiveSources();
        QTest::qWait(20);
        QCOMPARE(QApplication::focusWidget(), connectButton);
        QCOMPARE(card(u"antigravity"_s), antigravity.data());

        // A new reading of the same window is drawn into the same row.
        m_script[QuotaProvider::codex].answer = QList<QuotaReading>{
            QuotaReading{u"primary"_s, u"Codex · 5 h"_s, 12.0, std::nullopt, std::nullopt, 300}};
        QCoro::waitFor(m_store->refresh());
        QTest::qWait(20);
        QCOMPARE(card(u"codex"_s), codex.data());
        QCOMPARE(shown(codex, u"quotaRow_primary"_s), row.data());
        QVERIFY(!shown(codex, u"quotaRow_secondary"_s));
        QCOMPARE(textOf(row, u"rowValue"_s), u"12 % zbývá"_s);
        QCOMPARE(QApplication::focusWidget(), connectButton);

        // Tab goes top to bottom: header, the buttons between the cards, the refresh block, the footer.
        QStringList order;
        QWidget *widget = dashboard.findChild<QWidget *>(u"headerRefreshButton"_s);
        for (int i = 0; i < 6; ++i, widget = widget->nextInFocusChain()) {
            // The focus chain holds all widgets of the window, so those that Tab would pass over,
            // or that are hidden, are skipped.
            while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible())
                widget = widget->nextInFocusChain();
            order << widget->objectName();
        }
        // Where the footer row is too narrow even with icons alone, the link is on the caption line under it.
        const bool compact = dashboard.findChild<QWidget *>(u"harrowfenWebsiteLink"_s)->y() >
                             dashboard.findChild<QWidget *>(u"quitButton"_s)->y();
        QCOMPARE(order, compact ? (QStringList{u"headerRefreshButton"_s, u"antigravityConnectButton"_s,
                                               u"manualRefreshButton"_s, u"settingsButton"_s, u"quitButton"_s,
                                               u"harrowfenWebsiteLink"_s})
                                : (QStringList{u"headerRefreshButton"_s, u"antigravityConnectButton"_s,
                                               u"manualRefreshButton"_s, u"settingsButton"_s,
                                               u"harrowfenWebsiteLink"_s, u"quitButton"_s}));
    }

    void shortPanelKeepsTheFooter()
    {
        fillScript(false);
        DashboardView &dashboard = view();
        refresh();
        const QRect frame =
            PanelPlacement::place({640, 5}, QRect(0, 0, 1280, 320), QSize(DashboardView::panelWidth, 590));
        dashboard.setHeightLimit(frame.height());
        QCOMPARE(dashboard.size(), frame.size());
        QTest::qWait(20);
        // The list in the middle gives way, so these controls outside it must still lie completely
        // inside the panel.
        for (const QString &name : {u"quitButton"_s, u"settingsButton"_s, u"manualRefreshButton"_s}) {
            auto *control = dashboard.findChild<QWidget *>(name);
            const QRect area(control->mapTo(&dashboard, QPoint(0, 0)), control->size());
            QVERIFY2(dashboard.rect().contains(area), qPrintable(name));
        }
        auto *scroll = dashboard.findChild<QScrollArea *>(u"contentScroll"_s);
        // The list must not be squeezed to nothing either.
        QVERIFY(scroll->height() > 100);
        savePicture(dashboard, u"dashboard-short-screen"_s);
    }

    void readableStatusColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void readableStatusColours()
    {
        QFETCH(bool, dark);
        // Set before any colour is asked for or the view is made, because Style picks its colours
        // to suit the current palette.
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
        const QColor cardColor = Style::cardBackground();
        // 4.5 : 1 is the least contrast that WCAG level AA asks for normal text, 3 : 1 for parts
        // that are not text, such as the accent colour.
        for (const QColor &color : {Style::red(), Style::orange(), Style::green()})
            QVERIFY2(Style::contrast(color, cardColor) >= 4.5, qPrintable(color.name()));
        const QColor window = QApplication::palette().color(QPalette::Window);
        QVERIFY(Style::contrast(Style::orange(Style::Surface::window), window) >= 4.5);
        QVERIFY(Style::contrast(Style::accent(), window) >= 3.0);
        // They stay what they name: red, orange and green.
        QVERIFY(Style::red().hueF() < 0.05 || Style::red().hueF() > 0.95);
        QVERIFY(Style::orange().hueF() > 0.05 && Style::orange().hueF() < 0.15);
        QVERIFY(Style::green().hueF() > 0.25 && Style::green().hueF() < 0.45);

        // What the rows and cards actually draw.
        m_script[QuotaProvider::codex].answer = std::unexpected(CodexError::timedOut());
        // 8 % is in the red range, and the Codex failure is drawn in orange, so several of the
        // colours are checked as they appear on a card.
        m_script[QuotaProvider::claude].answer = readings(8);
        DashboardView &dashboard = view();
        refresh();
        QVERIFY(Style::contrast(colorOf(shown<QLabel>(card(u"codex"_s), u"cardError"_s)), cardColor) >= 4.5);
        QVERIFY(Style::contrast(colorOf(shown<QLabel>(card(u"claude"_s), u"rowValue"_s)), cardColor) >= 4.5);
        QVERIFY(Style::contrast(colorOf(shown<QLabel>(card(u"gemini"_s), u"rowValue"_s)), cardColor) >= 4.5);
        // The colours are checked; the fuller script now fills the cards for the pictures of both
        // pages.
        fillScript(false);
        refresh();
        savePicture(dashboard, dark ? u"dashboard-dark"_s : u"dashboard-light"_s);
        dashboard.setShowSettings(true);
        savePicture(dashboard, dark ? u"settings-dark"_s : u"settings-light"_s);
    }

    void picturesAtTwiceTheScale()
    {
        fillScript(false);
        DashboardView &dashboard = view();
        refresh();
        QTest::qWait(20);
        // Twice the pixels with a ratio of 2 keep the layout at its normal size and draw it at
        // double the density.
        QPixmap picture(dashboard.size() * 2);
        picture.setDevicePixelRatio(2);
        picture.fill(Qt::transparent);
        // The base class is named because DashboardView has a render() of its own, which updates
        // the contents and takes no target.
        dashboard.QWidget::render(&picture);
        picture.save(QDir::current().filePath(u"dashboard-2x.png"_s));
        QCOMPARE(picture.size(), dashboard.size() * 2);
    }

    void keyboardAndAccessibility()
    {
        m_script[QuotaProvider::claude].answer =
            std::unexpected(ClaudeClientError::keychainPermissionRequired);
        DashboardView &dashboard = view();
        auto *wide = dashboard.findChild<QPushButton *>(u"manualRefreshButton"_s);
        // No card has anything to focus yet, so the focus starts at the refresh button. With a
        // history it starts at the first card; see tabBringsTheFocusIntoView.
        QCOMPARE(QApplication::focusWidget(), wide);
        // A refresh started from the keyboard leaves the focus on its button once it is done.
        QTest::keyClick(wide, Qt::Key_Space);
        dashboard.render();
        // Qt takes the focus from a widget that gets disabled, so the view has to give it back
        // once the button can be used again.
        QVERIFY(!wide->isEnabled());
        QTRY_VERIFY(!m_store->isRefreshing());
        dashboard.render();
        QCOMPARE(QApplication::focusWidget(), wide);
        auto *header = dashboard.findChild<QPushButton *>(u"headerRefreshButton"_s);
        QCOMPARE(accessibleName(header), u"Obnovit limity"_s);
        for (bool settings : {false, true}) {
            // Both pages are gone through; a control without a name would be read out as a mere
            // button.
            dashboard.setShowSettings(settings);
            for (QAbstractButton *button : dashboard.findChildren<QAbstractButton *>()) {
                if (qobject_cast<QLineEdit *>(button->parent()))
                    continue; // a field's own clear button, named by the toolkit
                QVERIFY2(!accessibleName(button).isEmpty(), qPrintable(button->objectName()));
            }
            for (QWidget *field : dashboard.findChildren<QComboBox *>())
                QVERIFY2(!accessibleName(field).isEmpty(), qPrintable(field->objectName()));
        }
        dashboard.setShowSettings(false);

        // A flat button shows where the focus is.
        auto *quit = dashboard.findChild<QPushButton *>(u"quitButton"_s);
        // The same button is drawn before and after it gets the focus. The two pictures must
        // differ, or a keyboard user could not tell where they are.
        const QImage unfocused = quit->grab().toImage();
        quit->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), quit);
        QVERIFY(quit->grab().toImage() != unfocused);
    }

    // Marked from the first focus on, not only once Tab has been pressed, on the cards' history
    // buttons too.
    void everyFocusableControlShowsItsFocus()
    {
        // The cards offer their history buttons once the store has a history, so it is set before
        // the view and the refresh.
        HistoryStore history(m_dir->filePath(u"history.sqlite"_s), HistoryStore::Role::command);
        m_store->setHistory(&history);
        DashboardView &dashboard = view();
        refresh();
        QTRY_VERIFY(dashboard.findChild<QPushButton *>(u"historyButton"_s));
        QTRY_VERIFY(dashboard.findChild<QPushButton *>(u"historyButton"_s)->isVisible());
        QStringList seen;
        for (bool settings : {false, true}) {
            dashboard.setShowSettings(settings);
            QTest::qWait(20);
            QList<QWidget *> controls;
            for (QWidget *widget : dashboard.findChildren<QWidget *>()) {
                // Clear buttons inside a line edit are left out, as they are part of the field.
                if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled() &&
                    !qobject_cast<QLineEdit *>(widget->parent()))
                    controls << widget;
            }
            QVERIFY(controls.size() > 3);
            for (QWidget *control : std::as_const(controls)) {
                // The focus has to rest on another control for the first picture. The first
                // control in the list cannot be its own counterpart, so it uses the last one.
                QWidget *other =
                    controls.constFirst() == control ? controls.constLast() : controls.constFirst();
                other->setFocus(Qt::OtherFocusReason);
                const QImage unfocused = control->grab().toImage();
                // The reason is deliberately not Tab: the mark must not depend on how the focus
                // got there.
                control->setFocus(Qt::OtherFocusReason);
                QCOMPARE(QApplication::focusWidget(), control);
                QVERIFY2(control->grab().toImage() != unfocused, qPrintable(control->objectName()));
                seen << control->objectName();
            }
        }
        QVERIFY(seen.contains(u"historyButton"_s));
        QVERIFY(seen.contains(u"manualRefreshButton"_s));
        m_view.reset();
    }

    void keyboardScrollsTheList_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("moves"); // -1 up, 1 down; -2 to the top, 2 to the end
        // The keys are tried from a button outside the list and from one on a card inside it, six
        // keys each.
        for (const QString &from : {u"manualRefreshButton"_s, u"historyButton"_s}) {
            const auto row = [&](const char *name, Qt::Key key, int moves) {
                QTest::addRow("%s, %s", qPrintable(from), name) << from << int(key) << moves;
            };
            row("PageDown", Qt::Key_PageDown, 1);
            row("PageUp", Qt::Key_PageUp, -1);
            row("Down", Qt::Key_Down, 1);
            row("Up", Qt::Key_Up, -1);
            row("Home", Qt::Key_Home, -2);
            row("End", Qt::Key_End, 2);
        }
    }

    void keyboardScrollsTheList()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(int, moves);
        HistoryStore history(m_dir->filePath(u"history.sqlite"_s), HistoryStore::Role::command);
        m_store->setHistory(&history);
        QList<QuotaReading> many;
        // Forty rows make the list longer than the panel, so there is something to scroll.
        for (int i = 0; i < 40; ++i)
            many << QuotaReading{u"model-%1"_s.arg(i), u"Model %1"_s.arg(i), 50.0,
                                 std::nullopt,         std::nullopt,         std::nullopt};
        m_script[QuotaProvider::gemini].answer = many;
        DashboardView &dashboard = view();
        refresh();
        QScrollBar *bar = dashboard.findChild<QScrollArea *>(u"contentScroll"_s)->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        // A QPointer, because the button may appear only after the refresh and its card may still
        // change while the test waits.
        QPointer<QWidget> control = dashboard.findChild<QWidget *>(from);
        QTRY_VERIFY(control && control->isVisible());
        control->setFocus(Qt::OtherFocusReason);
        // The middle leaves room in both directions, so that a key which does nothing cannot pass
        // by already being at an end.
        const int start = bar->maximum() / 2;
        bar->setValue(start);
        QTest::keyClick(control, Qt::Key(key));
        // Home and End have an exact goal, 0 and the maximum. For the other keys -1 says that only
        // the direction is checked, as the length of a step is not fixed.
        const int expected = moves == -2 ? 0 : moves == 2 ? bar->maximum() : -1;
        if (expected >= 0)
            QCOMPARE(bar->value(), expected);
        else
            QVERIFY2(moves * (bar->value() - start) > 0, qPrintable(QString::number(bar->value())));
        QCOMPARE(QApplication::focusWidget(), control.data());
        m_view.reset();
    }

    // The ring starts at the first card, and a control reached with Tab comes into view.
    void tabBringsTheFocusIntoView()
    {
        HistoryStore history(m_dir->filePath(u"history.sqlite"_s), HistoryStore::Role::command);
        m_store->setHistory(&history);
        QList<QuotaReading> many;
        for (int i = 0; i < 40; ++i)
            many << QuotaReading{u"model-%1"_s.arg(i), u"Model %1"_s.arg(i), 50.0,
                                 std::nullopt,         std::nullopt,         std::nullopt};
        m_script[QuotaProvider::codex].answer = many;
        // Fetched before the view is made, so the first card has its history button by the time
        // the focus is first placed.
        QCoro::waitFor(m_store->refresh());
        DashboardView &dashboard = view();
        auto *scroll = dashboard.findChild<QScrollArea *>(u"contentScroll"_s);
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QWidget *first = QApplication::focusWidget();
        QVERIFY(first && first->objectName() == u"historyButton"_s);
        QVERIFY(shown(&dashboard, u"card_codex"_s)->isAncestorOf(first));
        QStringList reached;
        // At most 30 key presses, so that a ring which never reaches the header ends in a failed
        // check and not in an endless loop.
        for (int i = 0; i < 30 && !reached.contains(u"headerRefreshButton"_s); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            reached << focused->objectName();
            // Only controls within the scrolled list can be out of sight; those in the header and
            // the footer are not measured.
            if (scroll->widget()->isAncestorOf(focused)) {
                const QRect inView(focused->mapTo(scroll->viewport(), QPoint()), focused->size());
                QVERIFY2(scroll->viewport()->rect().contains(inView), qPrintable(focused->objectName()));
            }
        }
        QVERIFY(reached.contains(u"manualRefreshButton"_s));
        // Past the header's button the ring comes back to the first card.
        QCOMPARE(reached.constLast(), u"headerRefreshButton"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), first);
        m_view.reset();
    }

    void enterAndSpaceActivateAButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // QAbstractButton answers to Space by itself. For Return and Enter that cannot be taken
        // for granted outside a dialog, so all three keys are tried on both buttons.
        for (const QString &name : {u"manualRefreshButton"_s, u"settingsButton"_s}) {
            QTest::addRow("%s, Return", qPrintable(name)) << name << int(Qt::Key_Return);
            QTest::addRow("%s, Enter", qPrintable(name)) << name << int(Qt::Key_Enter);
            QTest::addRow("%s, Space", qPrintable(name)) << name << int(Qt::Key_Space);
        }
    }

    void enterAndSpaceActivateAButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        DashboardView &dashboard = view();
        auto *control = dashboard.findChild<QPushButton *>(button);
        control->setFocus(Qt::TabFocusReason);
        QSignalSpy clicks(control, &QPushButton::clicked);
        QTest::keyClick(control, Qt::Key(key));
        // Exactly one click: a key handled by the button and again by the panel would count twice.
        QTRY_COMPARE(clicks.size(), 1);
        // On the refresh button the key started a fetch, which has to end before cleanup removes
        // the stores.
        QTRY_VERIFY(!m_store->isRefreshing());
    }

    void spinnerTurnsOnlyWhileRefreshing()
    {
        m_script[QuotaProvider::codex].delay = 300ms;
        DashboardView &dashboard = view();
        auto *spinner = dashboard.findChild<Spinner *>(u"headerProgress"_s);
        auto *wide = dashboard.findChild<QPushButton *>(u"manualRefreshButton"_s);
        QVERIFY(!spinner->isAnimating());
        wide->click();
        dashboard.render();
        QVERIFY(spinner->isVisible());
        QVERIFY(spinner->isAnimating());
        // The button carries a turning icon too. Its picture is kept so that a later one can be
        // compared with it.
        const QImage first = wide->icon().pixmap(16).toImage();
        QVERIFY(!first.isNull());
        QTRY_VERIFY(wide->icon().pixmap(16).toImage() != first); // it turns
        savePicture(dashboard, u"dashboard-refreshing"_s);
        // Hiding stops the animation although the fetch goes on; a hidden panel has no use for
        // redrawing.
        dashboard.hide();
        QVERIFY(!spinner->isAnimating());
        QTRY_VERIFY(!m_store->isRefreshing());
        // The refresh ended while the panel was hidden, so showing it again must not start the
        // spinner.
        dashboard.show();
        dashboard.render();
        QVERIFY(!spinner->isAnimating());
        QCOMPARE(accessibleName(wide), u"Obnovit nyní"_s);
    }

    void fontsKeepTheirHierarchy_data()
    {
        QTest::addColumn<double>("desktop");
        QTest::newRow("9 pt") << 9.0;
        QTest::newRow("10 pt") << 10.0;
        QTest::newRow("16 pt") << 16.0;
    }

    void fontsKeepTheirHierarchy()
    {
        QFETCH(double, desktop);
        QFont font = QApplication::font();
        font.setPointSizeF(desktop);
        QApplication::setFont(font);
        // A platform theme that gives buttons a font of their own.
        QFont buttons = font;
        // Buttons get 8 points from the platform here, but the sizes expected below follow the
        // panel's own scale and not this font.
        buttons.setPointSizeF(8);
        QApplication::setFont(buttons, "QPushButton");
        fillScript(false);
        m_script[QuotaProvider::antigravity].connected = false;
        DashboardView &dashboard = view();
        refresh();
        // A floor above the desktop's own font is none: that font is readable to its user.
        const double floor =
            std::min(QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF(), desktop);
        // 13 is the desktop's size unless the smallest of the scale (9) would fall below the floor.
        const double scale = std::max(desktop / 13, floor / 9);
        QWidget *codex = card(u"codex"_s);
        const auto points = [&](QWidget *root, const QString &name) {
            return shown<QWidget>(root, name)->font().pointSizeF();
        };
        QCOMPARE(points(&dashboard, u"titleLabel"_s), 17 * scale);
        QCOMPARE(points(codex, u"cardTitle"_s), 13 * scale);
        QCOMPARE(points(codex, u"rowName"_s), 11 * scale);
        QCOMPARE(points(codex, u"cardSubtitle"_s), 10 * scale);
        QCOMPARE(points(codex, u"rowReset"_s), 10 * scale);
        QCOMPARE(points(&dashboard, u"quitButton"_s), 11 * scale);
        QCOMPARE(points(&dashboard, u"antigravityConnectButton"_s), 13 * scale);
        for (bool settings : {false, true}) {
            dashboard.setShowSettings(settings);
            for (QWidget *widget : dashboard.findChildren<QWidget *>()) {
                // Beyond the sizes named above, each label and button on both pages has to reach
                // the size of the smallest text. The 0.01 allows for rounding in floating point.
                if (qobject_cast<QLabel *>(widget) || qobject_cast<QAbstractButton *>(widget))
                    QVERIFY2(widget->font().pointSizeF() >= std::max(floor, 10 * scale) - 0.01,
                             qPrintable(widget->objectName()));
            }
        }
        savePicture(dashboard, u"settings-font-%1pt"_s.arg(desktop));
    }

    void noticeComesIntoView()
    {
        fillScript(false);
        m_script[QuotaProvider::antigravity].connected = false;
        DashboardView &dashboard = view();
        refresh();
        // At 300 pixels the list has to scroll, so the notice would appear out of sight unless the
        // view brings it in.
        dashboard.setHeightLimit(300);
        QTest::qWait(20);
        auto *scroll = dashboard.findChild<QScrollArea *>(u"contentScroll"_s);
        shown<QPushButton>(&dashboard, u"antigravityConnectButton"_s)->click();
        dashboard.render();
        auto *notice = shown<QLabel>(&dashboard, u"noticeLabel"_s);
        QVERIFY(notice);
        const auto inView = [&] {
            const QRect area(notice->mapTo(scroll->viewport(), QPoint(0, 0)), notice->size());
            return scroll->viewport()->rect().contains(area);
        };
        QTRY_VERIFY(inView());
        // Confirms that the view really scrolled and the notice was not visible from the start.
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
    }

    void lastSettingsControlHasRoom()
    {
        DashboardView &dashboard = view(true);
        auto *scroll = dashboard.findChild<QScrollArea *>(u"contentScroll"_s);
        QTest::qWait(20);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        auto *last = dashboard.findChild<QPushButton *>(u"diagnosticButton"_s);
        const int bottom = last->mapTo(scroll->viewport(), QPoint(0, last->height())).y();
        // The page must not end right at the edge of its last button; at least 8 pixels stay free
        // under it when scrolled to the end.
        QVERIFY2(scroll->viewport()->height() - bottom >= 8, qPrintable(QString::number(bottom)));
    }

    void buildWithoutTelemetry()
    {
        // The backend made here is not kept in a pointer, and the old one goes with the telemetry
        // store replaced below, so m_backend must not point to it any longer.
        m_backend = nullptr;
        struct Unshipped : RecordingBackend {
            // The difference from telemetryNotConfigured: there a configuration exists and fails,
            // which is told in orange; here there is none, which is an ordinary state told in the
            // quiet colour.
            bool hasConfiguration() const override { return false; }
        };
        auto backend = std::make_unique<Unshipped>();
        backend->configures = false;
        m_telemetry = std::make_unique<TelemetryStore>(*m_settings, std::move(backend));
        m_telemetry->configure();
        DashboardView &dashboard = view(true);
        auto *status = dashboard.findChild<QLabel *>(u"telemetryStatus"_s);
        QCOMPARE(status->text(), u"Toto sestavení neodesílá žádnou telemetrii."_s);
        QCOMPARE(colorOf(status), Style::secondary());
        // Nothing of it applies: no switches, no note on processing, no test.
        for (const QString &name : {u"analyticsToggle"_s, u"crashesToggle"_s, u"diagnosticButton"_s})
            QVERIFY2(!dashboard.findChild<QWidget *>(name)->isVisibleTo(&dashboard), qPrintable(name));
        for (QLabel *label : dashboard.findChildren<QLabel *>()) {
            if (label->isVisibleTo(&dashboard))
                QVERIFY2(!label->text().contains(u"Google zpracuje"_s), qPrintable(label->text()));
        }
        QCOMPARE(dashboard.findChild<QCheckBox *>(u"menuPercentagesToggle"_s)->text(),
                 u"Procenta v systémové liště"_s);
        QCOMPARE(dashboard.findChild<QLabel *>(u"menuPercentagesNote"_s)->text(),
                 u"Některé lišty (například Xfce a waybar) text vedle ikon nezobrazují; stav pak ukazuje jen "
                 u"ikona."_s);
        QVERIFY(!dashboard.findChildren<QLabel *>().isEmpty());
        QStringList texts;
        for (QLabel *label : dashboard.findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(
            u"Skrytá sekce zmizí i ze systémové lišty a přestane se automaticky obnovovat."_s));
        QVERIFY(
            texts.contains(u"Gemini: spusť gemini v terminálu, přihlas se přes Google a dokonči nastavení. "
                           u"Quotaglass neposílá prompty."_s));
    }

    void paceOnTheRow_data()
    {
        QTest::addColumn<double>("remaining");
        QTest::addColumn<int>("elapsedSeconds"); // of a five-hour window, at the observation
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("color");
        QTest::addColumn<double>("mark");
        // The mark is the share of the window still ahead: 9000 of 18000 seconds have passed,
        // which leaves 50. With 50 % of the limit left, use and time are level.
        QTest::newRow("even use lasts") << 50.0 << 9000 << u"Vydrží do obnovení"_s << u"secondary"_s << 50.0;
        QTest::newRow("twice the even rate")
            << 60.0 << 3600 << u"Při tomto tempu dojde za 1 h 30 min, obnovení za 4 h"_s << u"orange"_s
            << 80.0;
        QTest::newRow("exhausted") << 0.0 << 3600 << u"Vyčerpáno · obnovení za 4 h"_s << u"red"_s << 80.0;
        QTest::newRow("nothing used") << 100.0 << 3600 << u"Vydrží do obnovení"_s << u"secondary"_s << 80.0;
        // After one minute of five hours no rate can be told, so there is neither a text nor a
        // mark; -1 stands for no mark.
        QTest::newRow("too early to tell") << 90.0 << 60 << QString() << QString() << -1.0;
    }

    void paceOnTheRow()
    {
        QFETCH(double, remaining);
        QFETCH(int, elapsedSeconds);
        QFETCH(QString, line);
        QFETCH(QString, color);
        QFETCH(double, mark);
        const QDateTime now(QDate(2026, 12, 20), QTime(10, 0, 30), Qt::UTC);
        // The window is five hours long, so its reset is that much later less what has already
        // passed.
        const QDateTime resetsAt = now.addSecs(5 * 3600 - elapsedSeconds);
        const ProviderSnapshot snapshot{
            {QuotaReading{u"w"_s, u"Codex · 5 h"_s, remaining, std::nullopt, resetsAt, 300}}, now, {}, {}};
        ProviderCard card(ProviderCard::face(QuotaProvider::codex), snapshot, now);
        card.resize(340, card.heightForWidth(340));
        card.show();
        QTest::qWait(20);
        // The pace is said in the row's tooltip and description, never in a line of its own.
        const bool lasts = line == u"Vydrží do obnovení"_s;
        auto *row = shown<QuotaRow>(&card, u"quotaRow_w"_s);
        QCOMPARE(row->toolTip(), line);
        QCOMPARE(row->accessibleDescription(), line);
        auto *bar = shown<QuotaBar>(&card, u"rowBar"_s);
        // The bar has a warning colour only where there is a text and it is not the reassuring
        // one.
        QCOMPARE(bar->shortfall().has_value(), !lasts && !line.isEmpty());
        QCOMPARE(bar->mark().has_value(), mark >= 0);
        if (mark < 0)
            return;
        QCOMPARE(qRound(*bar->mark()), qRound(mark));
        // The mark is drawn where it says, in the text colour, across the track.
        const QImage picture = bar->grab().toImage();
        const int x = *bar->markX();
        // Two pixels are allowed for rounding: on a bar 300 wide a mark of 80 has to be drawn
        // between 238 and 242.
        QCOMPARE(std::abs(x - qRound(mark / 100.0 * bar->width())) <= 2, true);
        // Looked at in the topmost row, since the mark crosses the full height of the bar.
        QCOMPARE(picture.pixelColor(x, 0).rgb(), card.palette().color(QPalette::WindowText).rgb());
        if (lasts)
            return;
        // What the window lacks, between the filled share and the mark, in the warning's colour.
        const QColor expected = color == u"red" ? Style::red() : Style::orange();
        QCOMPARE(*bar->shortfall(), expected);
        const int filled = qRound(remaining / 100.0 * bar->width());
        // Taken halfway between the end of the filled part and the mark: on a bar 300 wide with 60
        // % left and the mark at 80 that is between 180 and 240, at 210.
        const QColor drawn = picture.pixelColor((filled + x) / 2, bar->height() / 2);
        // The hue is compared and not the exact colour, which leaves the strength of the drawing
        // open, as long as it is saturated enough not to be grey.
        QVERIFY2(std::abs(drawn.hueF() - expected.hueF()) < 0.03 && drawn.saturationF() > 0.3,
                 qPrintable(drawn.name()));
    }

    void paceSettingHidesMarksAndLines()
    {
        // The clock stands still, so the window has had one of its five hours and 40 % is used;
        // that is enough to tell a pace.
        m_clock.set(QDateTime(QDate(2026, 12, 20), QTime(10, 0, 30), Qt::UTC));
        m_script[QuotaProvider::antigravity].connected = true;
        m_script[QuotaProvider::antigravity].snapshot =
            ProviderSnapshot{{QuotaReading{u"w"_s, u"Gemini 3 Pro"_s, 60.0, std::nullopt,
                                           m_clock.now().addSecs(4 * 3600), 300}},
                             m_clock.now(),
                             {},
                             {}};
        DashboardView &dashboard = view();
        // Antigravity's data is read from what is already stored, so this is enough to get its
        // snapshot and no refresh is needed.
        m_store->readPassiveSources();
        dashboard.render();
        QVERIFY(!shown(card(u"antigravity"_s), u"quotaRow_w"_s)->toolTip().isEmpty());
        QVERIFY(shown<QuotaBar>(card(u"antigravity"_s), u"rowBar"_s)->mark());

        dashboard.setShowSettings(true);
        auto *toggle = shown<QCheckBox>(&dashboard, u"showPaceToggle"_s);
        QCOMPARE(toggle->text(), u"Ukazovat tempo čerpání"_s);
        QVERIFY(toggle->isChecked());
        // Right under the tray percentages and their note.
        QStringList boxes = layoutOrder(shown(&dashboard, u"settingsSection"_s), u""_s);
        QCOMPARE(boxes.indexOf(u"menuPercentagesNote"_s), boxes.indexOf(u"menuPercentagesToggle"_s) + 1);
        // The percentage switch, its note and the pace switch have to follow one another, at
        // positions n, n + 1 and n + 2.
        QCOMPARE(boxes.indexOf(u"showPaceToggle"_s), boxes.indexOf(u"menuPercentagesToggle"_s) + 2);
        toggle->click();
        QCOMPARE(m_settings->value(u"showPace"_s).toBool(), false);
        dashboard.setShowSettings(false);
        // Returning to the cards applies the setting, without a new reading.
        QVERIFY(shown(card(u"antigravity"_s), u"quotaRow_w"_s)->toolTip().isEmpty());
        QVERIFY(!shown<QuotaBar>(card(u"antigravity"_s), u"rowBar"_s)->mark());
    }

    void minuteRedrawWhileShown()
    {
        // 30.250 seconds into the minute, so the time left to the next full one is 29.750 seconds,
        // the interval expected below.
        m_clock.set(QDateTime(QDate(2026, 12, 20), QTime(10, 0, 30, 250), Qt::UTC));
        m_script[QuotaProvider::antigravity].connected = true;
        // The reading is 100 seconds old at the start. Its window had an hour behind it and four
        // ahead, with 40 % used, so the rest lasts 90 minutes from the observation.
        const QDateTime observed = m_clock.now().addSecs(-100);
        m_script[QuotaProvider::antigravity].snapshot = ProviderSnapshot{
            {QuotaReading{u"w"_s, u"Gemini 3 Pro"_s, 60.0, std::nullopt, observed.addSecs(4 * 3600), 300}},
            observed,
            {},
            {}};
        DashboardView &dashboard = view();
        m_store->readPassiveSources();
        dashboard.render();
        QWidget *antigravity = card(u"antigravity"_s);
        const QString observedBefore = textOf(antigravity, u"cardObserved"_s);
        const QString paceBefore = shown(antigravity, u"quotaRow_w"_s)->toolTip();
        const double markBefore = *shown<QuotaBar>(antigravity, u"rowBar"_s)->mark();
        // Both times count from now and not from the observation: 90 minutes less 100 seconds is 1
        // h 28 min, four hours less 100 seconds is 3 h 58 min, each rounded down.
        QCOMPARE(paceBefore, u"Při tomto tempu dojde za 1 h 28 min, obnovení za 3 h 58 min"_s);

        // One timer, due at the next full minute of the clock.
        const QList<QTimer *> timers = dashboard.findChildren<QTimer *>();
        QTimer *minute = dashboard.findChild<QTimer *>(u"minuteTimer"_s);
        QVERIFY(minute->isActive());
        // All timers in the view are counted, not just this one, so nothing else may keep waking
        // an idle panel.
        QCOMPARE(std::count_if(timers.begin(), timers.end(), [](QTimer *timer) { return timer->isActive(); }),
                 1);
        QCOMPARE(minute->interval(), 29'750);

        // The clock moves on and the timer comes due, without waiting for it.
        m_clock.set(m_clock.now().addMSecs(29'750));
        // QTimer fires when it receives a timer event with its own id, so sending one makes it due
        // at once. The clock was moved first, as the redraw reads it.
        QTimerEvent due(minute->timerId());
        QCoreApplication::sendEvent(minute, &due);
        QCOMPARE(textOf(antigravity, u"cardObserved"_s), u"před 2 min"_s);
        QCOMPARE(shown<QLabel>(antigravity, u"cardObserved"_s)->toolTip(),
                 u"Poslední údaj: "_s + DateText::timeOfDay(observed) + u", před 2 minutami"_s);
        QVERIFY(textOf(antigravity, u"cardObserved"_s) != observedBefore);
        // The observation is now 129.75 seconds back, so each time has lost a minute: 87 min 50 s
        // reads as 1 h 27 min, and the reset is 3 h 57 min away.
        QCOMPARE(shown(antigravity, u"quotaRow_w"_s)->toolTip(),
                 u"Při tomto tempu dojde za 1 h 27 min, obnovení za 3 h 57 min"_s);
        // The mark moves too, since less of the window lies ahead.
        QVERIFY(*shown<QuotaBar>(antigravity, u"rowBar"_s)->mark() < markBefore);
        QVERIFY(minute->isActive());
        // The clock now stands exactly on a full minute, so the next one is 60 seconds away.
        QCOMPARE(minute->interval(), 60'000);
        QCOMPARE(card(u"antigravity"_s), antigravity); // drawn in place

        dashboard.hide();
        QVERIFY(!minute->isActive());
        // Rendering a hidden panel must not start the timer again; showing it does.
        dashboard.render();
        QVERIFY(!minute->isActive());
        dashboard.show();
        QVERIFY(minute->isActive());
    }
};

// As in the other test files with Q_OBJECT in a .cpp, the moc output included after this line
// needs the complete class above it.
QUOTAGLASS_REGISTER_TEST(DashboardTest)
#include "DashboardTest.moc"
