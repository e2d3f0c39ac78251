// SPDX-License-Identifier: MIT
// The panel as a user sees it, found by the controls' identifiers, on the offscreen platform.
#include "DashboardView.h"
#include "ProviderCard.h"
#include "QuotaRow.h"
#include "Style.h"
#include "TimeText.h"
#include "TrayItem.h"

#include "ScriptedSources.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

struct ScriptedLogin : LoginItemManaging {
    LoginItemStatus current = LoginItemStatus::enabled;
    int reads = 0;
    LoginItemStatus status() const override
    {
        ++const_cast<ScriptedLogin *>(this)->reads;
        return current;
    }
    std::expected<void, QString> registerItem() override { return {}; }
    std::expected<void, QString> unregisterItem() override { return {}; }
    void openSystemSettings() override {}
};

struct RecordingBackend : TelemetryBackend {
    bool configures = true;
    QStringList events;
    bool configure() override { return configures; }
    void setCollection(bool, bool) override {}
    void resetAnalytics() override {}
    void deleteUnsentReports() override {}
    void log(TelemetryEvent event) override { events << eventName(event); }
    void recordDiagnosticTest() override {}
};

QString textOf(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

QColor colorOf(const QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}

// The direct children of `parent`'s layout, in layout order, by object name.
QStringList layoutOrder(QWidget *parent, const QString &prefix)
{
    QStringList names;
    for (int i = 0; parent->layout() && i < parent->layout()->count(); ++i) {
        QWidget *widget = parent->layout()->itemAt(i)->widget();
        if (widget && widget->objectName().startsWith(prefix))
            names << widget->objectName().mid(prefix.size());
    }
    return names;
}

} // namespace

class DashboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    Script m_script;
    std::unique_ptr<UsageStore> m_store;
    ScriptedLogin *m_login = nullptr;
    std::unique_ptr<LaunchAtLoginController> m_loginItem;
    RecordingBackend *m_backend = nullptr;
    std::unique_ptr<TelemetryStore> m_telemetry;
    std::optional<QDateTime> m_now; // the cards' "now"; the real time when unset
    std::unique_ptr<DashboardView> m_view;

    DashboardView &view(bool settings = false)
    {
        m_view = std::make_unique<DashboardView>(
            *m_store, *m_loginItem, *m_telemetry, *m_settings, settings,
            [this] { return m_now.value_or(QDateTime::currentDateTimeUtc()); });
        m_view->show();
        m_view->activateWindow();
        [&] { QVERIFY(QTest::qWaitForWindowActive(m_view.get())); }();
        return *m_view;
    }

    void makeStores(bool telemetryConfigures = true)
    {
        m_store = std::make_unique<UsageStore>(*m_settings, false, m_script.sources());
        auto login = std::make_unique<ScriptedLogin>();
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
        QCoro::waitFor(m_store->refresh());
        m_view->render();
    }

    QWidget *card(const QString &provider) { return m_view->findChild<QWidget *>(u"card_"_s + provider); }

    static void savePicture(QWidget &widget, const QString &name)
    {
        widget.grab().save(QDir::current().filePath(name + u".png"_s));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<QSettings>(m_dir->filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
        m_script = Script{};
        m_now.reset();
        makeStores();
    }

    void cleanup() { m_view.reset(); }

    void freshCardsWait()
    {
        DashboardView &dashboard = view();
        QCOMPARE(dashboard.size(), QSize(365, 590));
        QWidget *codex = card(u"codex"_s);
        QVERIFY(codex);
        QCOMPARE(textOf(codex, u"cardWaiting"_s), u"Čekám na první aktualizaci…"_s);
        QCOMPARE(textOf(codex, u"cardTitle"_s), u"OpenAI Codex"_s);
        QCOMPARE(textOf(codex, u"cardSubtitle"_s), u"Přihlášení přes ChatGPT"_s);
        QVERIFY(!codex->findChild<QLabel *>(u"cardError"_s));
        QVERIFY(!codex->findChild<QLabel *>(u"cardObserved"_s));
        QCOMPARE(textOf(card(u"gemini"_s), u"cardSubtitle"_s), u"Kvóty CLI · ne webového Gemini ani IDE"_s);
        QCOMPARE(layoutOrder(dashboard.findChild<QWidget *>(u"providerList"_s), u"card_"_s),
                 (QStringList{u"codex"_s, u"antigravity"_s, u"claude"_s, u"gemini"_s}));
        QCOMPARE(textOf(&dashboard, u"titleLabel"_s), u"Quotaglass"_s);
    }

    void errorsReadingsAndAge()
    {
        m_script.codexPath.reset();
        DashboardView &dashboard = view();
        refresh();
        QWidget *codex = card(u"codex"_s);
        QCOMPARE(textOf(codex, u"cardError"_s),
                 u"Codex CLI nebylo nalezeno. Nastav cestu k binárnímu souboru níže."_s);
        QVERIFY(!codex->findChild<QLabel *>(u"cardWaiting"_s));
        QVERIFY(!codex->findChild<QLabel *>(u"cardObserved"_s));
        QCOMPARE(colorOf(codex->findChild<QLabel *>(u"cardError"_s)), Style::orange());

        // Readings, then a failure: the rows stay above the new message, with the last success's time.
        m_script.codexPath = u"/opt/codex"_s;
        refresh();
        m_script.codex = std::unexpected(CodexError::timedOut());
        refresh();
        codex = card(u"codex"_s);
        QVERIFY(codex->findChild<QuotaRow *>());
        QCOMPARE(textOf(codex, u"cardError"_s), u"Codex neodpověděl do 15 sekund."_s);
        const QString observed = textOf(codex, u"cardObserved"_s);
        QVERIFY2(observed.startsWith(u"Poslední údaj: "_s +
                                     TimeText::timeOfDay(*m_store->codex().observedAt) + u", "_s),
                 qPrintable(observed));
        QVERIFY(!codex->findChild<QLabel *>(u"cardStale"_s));

        m_now = m_store->codex().observedAt->addSecs(600);
        dashboard.render();
        QVERIFY(!card(u"codex"_s)->findChild<QLabel *>(u"cardStale"_s));
        m_now = m_store->codex().observedAt->addSecs(601);
        dashboard.render();
        QLabel *stale = card(u"codex"_s)->findChild<QLabel *>(u"cardStale"_s);
        QVERIFY(stale);
        QCOMPARE(stale->text(), u"· starší data"_s);
        QCOMPARE(colorOf(stale), Style::orange());
        savePicture(dashboard, u"dashboard-stale"_s);
    }

    void staleRule()
    {
        const QDateTime observed = QDateTime::currentDateTimeUtc();
        QVERIFY(!ProviderCard::isStale(observed, observed.addSecs(600)));
        QVERIFY(ProviderCard::isStale(observed, observed.addSecs(601)));
        QVERIFY(!ProviderCard::isStale(observed, observed.addSecs(-3600)));
    }

    void detailShowsInTheHeader()
    {
        m_script.antigravity = ProviderSnapshot{
            {reading(u"gemini-3-pro"_s, 55)}, QDateTime::currentDateTimeUtc(), std::nullopt, u"Pro tier"_s};
        m_script.connected = true;
        view();
        refresh();
        QCOMPARE(textOf(card(u"antigravity"_s), u"cardDetail"_s), u"Pro tier"_s);
        QVERIFY(!card(u"codex"_s)->findChild<QLabel *>(u"cardDetail"_s));
    }

    void rowTexts_data()
    {
        QTest::addColumn<std::optional<double>>("percent");
        QTest::addColumn<std::optional<double>>("amount");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("bar");
        QTest::addColumn<QString>("amountLine");
        QTest::newRow("100") << std::optional(100.0) << std::optional<double>() << u"100 % zbývá"_s
                             << u"green"_s << true << QString();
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
        QTest::newRow("99.6") << std::optional(99.6) << std::optional<double>() << u"100 % zbývá"_s
                              << u"green"_s << true << QString();
        QTest::newRow("0.4") << std::optional(0.4) << std::optional<double>() << u"0 % zbývá"_s << u"red"_s
                             << true << QString();
        QTest::newRow("amount only") << std::optional<double>() << std::optional(250.0) << u"250 zbývá"_s
                                     << u"default"_s << false << QString();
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
        QuotaRow row(QuotaReading{u"r"_s, u"Claude · 5 h"_s, percent, amount, std::nullopt, std::nullopt});
        auto *valueLabel = row.findChild<QLabel *>(u"rowValue"_s);
        QCOMPARE(valueLabel ? valueLabel->text() : QString(), value);
        const QColor expected = color == u"green"    ? Style::green()
                                : color == u"orange" ? Style::orange()
                                : color == u"red"    ? Style::red()
                                                     : row.palette().color(QPalette::WindowText);
        if (valueLabel)
            QCOMPARE(colorOf(valueLabel), expected);
        QCOMPARE(row.findChild<QProgressBar *>(u"rowBar"_s) != nullptr, bar);
        QCOMPARE(textOf(&row, u"rowAmount"_s), amountLine);
        QVERIFY(!row.findChild<QLabel *>(u"rowReset"_s));
    }

    void resetLine()
    {
        const QDateTime reset = QDateTime(QDate(2026, 12, 24), QTime(18, 30), Qt::LocalTime);
        QuotaRow row(QuotaReading{u"r"_s, u"n"_s, std::nullopt, std::nullopt, reset.toUTC(), std::nullopt});
        const QLocale locale = QLocale::system();
        QCOMPARE(textOf(&row, u"rowReset"_s), u"Obnovení: "_s + ReadingText::abbreviatedDate(reset, locale) +
                                                  u' ' + locale.toString(reset.time(), QLocale::ShortFormat));
    }

    void relativeTimeInCzech()
    {
        const QLocale czech(QLocale::Czech, QLocale::Czechia);
        QCOMPARE(TimeText::ago(5 * 60, czech), u"před 5 minutami"_s);
        QCOMPARE(TimeText::ago(3600, czech), u"před 1 hodinou"_s);
        QCOMPARE(TimeText::ago(86400 + 5, czech), u"včera"_s);
        QCOMPARE(TimeText::ago(20, czech), u"před 20 sekundami"_s);
    }

    void emptyStateAndOrderOfTheVisible()
    {
        for (QuotaProvider provider : {QuotaProvider::antigravity, QuotaProvider::gemini})
            m_store->setVisible(provider, false);
        DashboardView &dashboard = view();
        QCOMPARE(layoutOrder(dashboard.findChild<QWidget *>(u"providerList"_s), u"card_"_s),
                 (QStringList{u"codex"_s, u"claude"_s}));
        QVERIFY(!dashboard.findChild<QPushButton *>(u"antigravityConnectButton"_s));
        for (QuotaProvider provider : {QuotaProvider::codex, QuotaProvider::claude})
            m_store->setVisible(provider, false);
        dashboard.render();
        QCOMPARE(textOf(&dashboard, u"emptyStateLabel"_s),
                 u"Všechny sekce jsou skryté. Zapni je v Nastavení → Zobrazené sekce."_s);
        QVERIFY(!card(u"codex"_s));
    }

    void connectAndKeychainButtons()
    {
        DashboardView &dashboard = view();
        QPushButton *connectButton = dashboard.findChild<QPushButton *>(u"antigravityConnectButton"_s);
        QVERIFY(connectButton);
        QCOMPARE(connectButton->text(), u"Propojit Antigravity CLI"_s);
        QVERIFY(!dashboard.findChild<QPushButton *>(u"claudeKeychainButton"_s));
        connectButton->click();
        dashboard.render();
        QVERIFY(!dashboard.findChild<QPushButton *>(u"antigravityConnectButton"_s));
        QCOMPARE(textOf(&dashboard, u"noticeLabel"_s),
                 u"Propojení nastaveno. Restartuj Antigravity CLI; data se objeví po další události."_s);

        m_script.claude = std::unexpected(ClaudeClientError::keychainPermissionRequired);
        refresh();
        QPushButton *keychain = dashboard.findChild<QPushButton *>(u"claudeKeychainButton"_s);
        QVERIFY(keychain);
        QCOMPARE(keychain->text(), u"Povolit přístup k přihlášení Claude"_s);
        QVERIFY(keychain->isEnabled());
        m_script.claudeDelay = 300ms;
        m_script.claude = readings(80);
        keychain->click();
        QVERIFY(m_store->isRefreshing());
        dashboard.render();
        QVERIFY(!dashboard.findChild<QPushButton *>(u"claudeKeychainButton"_s)->isEnabled());
        QTRY_VERIFY(!m_store->isRefreshing());
        dashboard.render();
        QVERIFY(!dashboard.findChild<QPushButton *>(u"claudeKeychainButton"_s));
        QCOMPARE(m_script.claudePrompts.last(), true);
    }

    void refreshingDisablesTheControls()
    {
        m_script.codexDelay = 400ms;
        DashboardView &dashboard = view();
        auto *wide = dashboard.findChild<QPushButton *>(u"manualRefreshButton"_s);
        auto *header = dashboard.findChild<QPushButton *>(u"headerRefreshButton"_s);
        QCOMPARE(wide->text(), u"Obnovit nyní"_s);
        QCOMPARE(header->toolTip(), u"Obnovit limity"_s);
        QVERIFY(!dashboard.findChild<QProgressBar *>(u"headerProgress"_s)->isVisible());

        wide->click(); // returns at once; the cycle runs on
        QVERIFY(m_store->isRefreshing());
        QCOMPARE(m_backend->events.last(), u"manual_refresh"_s);
        dashboard.render();
        QCOMPARE(wide->text(), u"Obnovuji…"_s);
        QVERIFY(!wide->isEnabled());
        QVERIFY(!header->isEnabled());
        QVERIFY(dashboard.findChild<QProgressBar *>(u"headerProgress"_s)->isVisible());
        savePicture(dashboard, u"dashboard-refreshing"_s);
        QTest::keyClick(dashboard.windowHandle(), Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY(!m_store->isRefreshing());
        QCOMPARE(m_script.codexCalls, 1);

        dashboard.render();
        QTest::keyClick(dashboard.windowHandle(), Qt::Key_R, Qt::ControlModifier);
        QTRY_COMPARE(m_script.codexCalls, 2);
        QTRY_VERIFY(!m_store->isRefreshing());
    }

    void openingFetchesNothing()
    {
        view();
        QTest::qWait(50);
        QCOMPARE(
            m_script.codexCalls + m_script.geminiCalls + m_script.claudeCalls + m_script.antigravityCalls, 0);
        QCOMPARE(m_backend->events.last(), u"dashboard_opened"_s);
    }

    void intervalLine_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("unset") << QVariant() << u"Codex / Claude / Gemini: každých 60 s"_s;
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
        QCOMPARE(textOf(&dashboard, u"automaticRefreshInterval"_s), text);
        QCOMPARE(textOf(&dashboard, u"antigravityPollInterval"_s),
                 u"Antigravity: kontrola uložených dat každé 2 s"_s);
    }

    void settingsRoundTrip()
    {
        DashboardView &dashboard = view();
        const int readsBefore = m_login->reads;
        auto *settingsButton = dashboard.findChild<QPushButton *>(u"settingsButton"_s);
        QCOMPARE(settingsButton->text(), u"Nastavení"_s);
        settingsButton->click();
        QCOMPARE(textOf(&dashboard, u"titleLabel"_s), u"Nastavení"_s);
        QCOMPARE(settingsButton->text(), u"Zpět"_s);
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
        gemini->click();
        QVERIFY(!m_store->isVisible(QuotaProvider::gemini));
        QVERIFY(!m_store->isRefreshing());
        gemini->click();
        QVERIFY(m_store->isRefreshing());
        QTRY_VERIFY(!m_store->isRefreshing());
        QCOMPARE(m_script.geminiCalls, 1);

        auto *interval = dashboard.findChild<QComboBox *>(u"refreshIntervalChoice"_s);
        interval->setCurrentIndex(3);
        Q_EMIT interval->activated(3);
        QCOMPARE(m_settings->value(u"refreshSeconds"_s).toInt(), 300);
        QCOMPARE(textOf(&dashboard, u"automaticRefreshInterval"_s),
                 u"Codex / Claude / Gemini: každých 300 s"_s);

        settingsButton->click();
        QCOMPARE(m_backend->events.last(), u"dashboard_opened"_s);
        QCOMPARE(textOf(&dashboard, u"titleLabel"_s), u"Quotaglass"_s);
    }

    void telemetryNotConfigured()
    {
        makeStores(false);
        DashboardView &dashboard = view(true);
        QVERIFY(!dashboard.findChild<QCheckBox *>(u"analyticsToggle"_s)->isEnabled());
        QVERIFY(!dashboard.findChild<QCheckBox *>(u"crashesToggle"_s)->isEnabled());
        QVERIFY(!dashboard.findChild<QPushButton *>(u"diagnosticButton"_s)->isEnabled());
        auto *status = dashboard.findChild<QLabel *>(u"telemetryStatus"_s);
        QCOMPARE(status->text(),
                 u"Firebase nelze inicializovat. Ověř GoogleService-Info.plist a identifikátor aplikace."_s);
        QCOMPARE(colorOf(status), Style::orange());
    }

    void longTextsStayInsideThePanel()
    {
        m_script.codex =
            std::unexpected(CodexError::server(QString(u"velmi dlouhé chybové hlášení "_s).repeated(8)));
        m_script.gemini = QList<QuotaReading>{
            QuotaReading{u"g"_s, u"gemini-2.5-pro-preview-with-a-very-long-model-identifier · REQUESTS"_s,
                         42.0, std::nullopt, QDateTime::currentDateTimeUtc().addSecs(3600), std::nullopt}};
        DashboardView &dashboard = view();
        refresh();
        QTest::qWait(20);
        QCOMPARE(dashboard.size(), QSize(365, 590));
        auto *scroll = dashboard.findChild<QScrollArea *>(u"contentScroll"_s);
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        savePicture(dashboard, u"dashboard"_s);
    }

    void trayIcon()
    {
        TrayItem tray(*m_store, *m_loginItem, *m_telemetry, *m_settings);
        QCOMPARE(tray.toolTip(), u"Quotaglass\nC — · A — · Cl — · G —"_s);
        QStringList actions;
        for (QAction *action : tray.menu()->actions()) {
            if (!action->isSeparator())
                actions << action->text();
        }
        QCOMPARE(actions, (QStringList{u"Otevřít Quotaglass"_s, u"Obnovit nyní"_s, u"Ukončit"_s}));
        QCoro::waitFor(m_store->refresh());
        QCOMPARE(tray.toolTip(), u"Quotaglass\nC 30% · A — · Cl 70% · G 50%"_s);
        const QImage live = tray.currentIcon().pixmap(64).toImage();
        m_settings->setValue(u"showMenuPercentages"_s, false);
        const QImage plain = tray.currentIcon().pixmap(64).toImage();
        QVERIFY(live != plain);
        live.save(QDir::current().filePath(u"tray-icon.png"_s));
        tray.toggleDashboard();
        QVERIFY(tray.dashboard()->isVisible());
        tray.toggleDashboard();
        QVERIFY(!tray.dashboard()->isVisible());
    }
};

QUOTAGLASS_REGISTER_TEST(DashboardTest)
#include "DashboardTest.moc"
