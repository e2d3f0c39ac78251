// SPDX-License-Identifier: MIT
#include "DashboardView.h"

#include "CardHistory.h"
#include "HistoryView.h"
#include "ProviderCard.h"
#include "SettingsSection.h"
#include "Style.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

#ifndef QUOTAGLASS_WEBSITE_URL
#define QUOTAGLASS_WEBSITE_URL "https://quotaglass.dev"
#endif
#ifndef QUOTAGLASS_WEBSITE_LABEL
#define QUOTAGLASS_WEBSITE_LABEL "quotaglass.dev"
#endif

namespace {

QProgressBar *spinner()
{
    auto *bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(28, 6);
    return bar;
}

QPushButton *borderless(const QString &text, const QString &name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

DashboardView::DashboardView(UsageStore &store, LaunchAtLoginController &loginItem, TelemetryStore &telemetry,
                             QSettings &settings, bool showSettings, Clock clock, QWidget *parent)
    : QWidget(parent), m_store(store), m_loginItem(loginItem), m_telemetry(telemetry), m_settings(settings),
      m_clock(std::move(clock)), m_showSettings(showSettings)
{
    setObjectName(u"dashboard"_s);
    setFixedSize(panelSize);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(14, 14, 14, 14);
    frame->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *logo = new QLabel;
    logo->setPixmap(Style::symbol(u"chart.bar.xaxis"_s, Style::accent(), 18));
    header->addWidget(logo);
    m_title = Style::label({}, Style::font(17, QFont::DemiBold));
    m_title->setObjectName(u"titleLabel"_s);
    header->addWidget(m_title);
    header->addStretch();
    m_headerSpinner = spinner();
    m_headerSpinner->setObjectName(u"headerProgress"_s);
    header->addWidget(m_headerSpinner);
    m_headerRefresh = borderless({}, u"headerRefreshButton"_s);
    m_headerRefresh->setIcon(Style::symbol(u"arrow.clockwise"_s, palette().color(QPalette::WindowText), 16));
    m_headerRefresh->setToolTip(u"Obnovit limity"_s);
    connect(m_headerRefresh, &QPushButton::clicked, this, &DashboardView::manualRefresh);
    header->addWidget(m_headerRefresh);
    frame->addLayout(header);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(u"contentScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    frame->addWidget(m_scroll, 1);
    m_notice = Style::label({}, Style::caption(), Style::secondary(), true);
    m_notice->setObjectName(u"noticeLabel"_s);

    auto *separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    frame->addWidget(separator);

    auto *info = new QVBoxLayout;
    info->setSpacing(6);
    m_wideRefresh = new QPushButton;
    m_wideRefresh->setObjectName(u"manualRefreshButton"_s);
    // Its own shortcut object: QAbstractButton::setText() replaces a button's shortcut by the mnemonic.
    auto *shortcut = new QShortcut(QKeySequence(u"Ctrl+R"_s), this);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (m_wideRefresh->isEnabled())
            m_wideRefresh->click();
    });
    m_wideRefresh->setToolTip(u"Obnovit kvóty zobrazených poskytovatelů a lokální data Antigravity."_s);
    m_wideRefresh->setFont(Style::caption());
    connect(m_wideRefresh, &QPushButton::clicked, this, &DashboardView::manualRefresh);
    info->addWidget(m_wideRefresh);
    m_intervalLine = Style::label({}, Style::caption(), Style::secondary(), true);
    m_intervalLine->setObjectName(u"automaticRefreshInterval"_s);
    info->addWidget(m_intervalLine);
    QLabel *antigravityLine = Style::label(
        u"Antigravity: kontrola uložených dat každé %1 s"_s.arg(UsageStore::antigravityPollSeconds),
        Style::caption(), Style::secondary(), true);
    antigravityLine->setObjectName(u"antigravityPollInterval"_s);
    antigravityLine->setToolTip(
        u"Nová data musí poskytnout běžící Antigravity CLI. Samotná kontrola souboru server nekontaktuje."_s);
    info->addWidget(antigravityLine);
    frame->addLayout(info);

    auto *footer = new QHBoxLayout;
    m_settingsButton = borderless({}, u"settingsButton"_s);
    connect(m_settingsButton, &QPushButton::clicked, this, [this] {
        if (m_history)
            showHistory(std::nullopt);
        else
            setShowSettings(!m_showSettings);
    });
    footer->addWidget(m_settingsButton);
    footer->addStretch();
    const QString website = QStringLiteral(QUOTAGLASS_WEBSITE_URL);
    QPushButton *link = borderless(QStringLiteral(QUOTAGLASS_WEBSITE_LABEL), u"harrowfenWebsiteLink"_s);
    link->setFont(Style::font(11));
    link->setToolTip(u"Otevřít "_s + website);
    link->setStyleSheet(u"QPushButton { border: none; color: palette(link); }"_s);
    connect(link, &QPushButton::clicked, this, [website] { QDesktopServices::openUrl(QUrl(website)); });
    footer->addWidget(link);
    footer->addStretch();
    QPushButton *quit = borderless(u"Ukončit"_s, u"quitButton"_s);
    connect(quit, &QPushButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    footer->addWidget(quit);
    frame->addLayout(footer);

    connect(&m_store, &UsageStore::changed, this, &DashboardView::scheduleRender);
    connect(&m_loginItem, &LaunchAtLoginController::changed, this, &DashboardView::scheduleRender);
    connect(&m_telemetry, &TelemetryStore::changed, this, &DashboardView::scheduleRender);
    // The sparklines follow the points the history has just written.
    if (HistoryStore *history = m_store.history())
        connect(history, &HistoryStore::changed, this, &DashboardView::scheduleRender);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_loginItem.refreshStatus();
    });

    rebuildContent();
    render();
}

void DashboardView::manualRefresh()
{
    m_telemetry.track(TelemetryEvent::manualRefresh);
    // Runs on in the background; the store drops it when a cycle is already under way.
    m_store.refresh();
}

void DashboardView::setShowSettings(bool show)
{
    if (show == m_showSettings && !m_history)
        return;
    m_showSettings = show;
    m_history.reset();
    rebuildContent();
    render();
    viewAppeared();
}

void DashboardView::showHistory(std::optional<QuotaProvider> provider)
{
    if (provider && !m_store.history())
        return;
    m_history = provider;
    m_showSettings = false;
    rebuildContent();
    render();
}

void DashboardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    render();
    viewAppeared();
}

void DashboardView::viewAppeared()
{
    m_loginItem.refreshStatus();
    m_telemetry.track(m_showSettings ? TelemetryEvent::settingsOpened : TelemetryEvent::dashboardOpened);
}

void DashboardView::scheduleRender()
{
    // A hidden panel is drawn when it is shown again; the store publishes every two seconds.
    if (m_renderScheduled || !isVisible())
        return;
    m_renderScheduled = true;
    QTimer::singleShot(0, this, &DashboardView::render);
}

void DashboardView::rebuildContent()
{
    // A new content widget each time the view switches, so scrolling starts at the top again.
    auto *content = new QWidget;
    content->setObjectName(m_showSettings ? u"settingsContent"_s : u"providerContent"_s);
    m_contentLayout = new QVBoxLayout(content);
    m_contentLayout->setContentsMargins(0, 0, 6, 0);
    m_contentLayout->setSpacing(10);
    if (m_showSettings) {
        m_settingsSection = new SettingsSection(m_store, m_loginItem, m_telemetry, m_settings);
        m_settingsSection->setObjectName(u"settingsSection"_s);
        connect(m_settingsSection, &SettingsSection::refreshSecondsChanged, this, [this] {
            m_store.configureTimer();
            render();
        });
        connect(m_settingsSection, &SettingsSection::showMenuPercentagesChanged, this,
                &DashboardView::showMenuPercentagesChanged);
        m_main = m_settingsSection;
    } else if (m_history) {
        m_main = new HistoryView(*m_store.history(), *m_history, m_clock());
    } else {
        m_main = nullptr;
    }
    if (m_main)
        m_contentLayout->addWidget(m_main);
    m_notice->setParent(nullptr);
    m_contentLayout->addWidget(m_notice);
    m_contentLayout->addStretch();
    m_scroll->setWidget(content);
}

QWidget *DashboardView::providerList()
{
    auto *list = new QWidget;
    list->setObjectName(u"providerList"_s);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QDateTime now = m_clock();
    for (QuotaProvider provider : QuotaProviders::allCases()) {
        if (!m_store.isVisible(provider))
            continue;
        auto *card = new ProviderCard(ProviderCard::face(provider), m_store.snapshot(provider), now);
        card->setObjectName(u"card_"_s + QuotaProviders::rawValue(provider));
        if (HistoryStore *history = m_store.history())
            CardHistory::attach(*card, *history, provider, m_store.snapshot(provider), now, [this, provider] {
                // Later: the button clicked is part of the list that is replaced.
                QTimer::singleShot(0, this, [this, provider] { showHistory(provider); });
            });
        column->addWidget(card);
        if (provider == QuotaProvider::antigravity && !m_store.isAntigravityConnected()) {
            auto *connectButton = new QPushButton(u"Propojit Antigravity CLI"_s);
            connectButton->setObjectName(u"antigravityConnectButton"_s);
            connect(connectButton, &QPushButton::clicked, this, [this] { m_store.installAntigravity(); });
            column->addWidget(connectButton, 0, Qt::AlignHCenter);
        }
        if (provider == QuotaProvider::claude && m_store.claudeNeedsKeychainPermission()) {
            auto *keychain = new QPushButton(u"Povolit přístup k přihlášení Claude"_s);
            keychain->setObjectName(u"claudeKeychainButton"_s);
            keychain->setEnabled(!m_store.isRefreshing());
            connect(keychain, &QPushButton::clicked, this, [this] { m_store.authorizeClaudeKeychain(); });
            column->addWidget(keychain, 0, Qt::AlignLeft);
        }
    }
    if (m_store.visibleProviders().isEmpty()) {
        QLabel *empty = Style::label(u"Všechny sekce jsou skryté. Zapni je v Nastavení → Zobrazené sekce."_s,
                                     Style::caption(), Style::secondary(), true);
        empty->setObjectName(u"emptyStateLabel"_s);
        column->addWidget(empty);
    }
    return list;
}

void DashboardView::render()
{
    m_renderScheduled = false;
    const bool refreshing = m_store.isRefreshing();
    m_title->setText(m_showSettings ? u"Nastavení"_s
                     : m_history    ? HistoryView::title(*m_history)
                                    : u"Quotaglass"_s);
    m_headerSpinner->setVisible(refreshing);
    m_headerRefresh->setEnabled(!refreshing);

    if (m_showSettings) {
        if (m_settingsSection)
            m_settingsSection->reflectState();
    } else if (!m_history) {
        QWidget *list = providerList();
        if (m_main) {
            delete m_contentLayout->replaceWidget(m_main, list); // the old item is ours to delete
            // Out of the widget tree at once, deleted once its own events are done.
            m_main->hide();
            m_main->setParent(nullptr);
            m_main->deleteLater();
        } else {
            m_contentLayout->insertWidget(0, list);
        }
        m_main = list;
    }
    m_notice->setVisible(m_store.notice().has_value());
    m_notice->setText(m_store.notice().value_or(QString()));

    m_wideRefresh->setEnabled(!refreshing);
    m_wideRefresh->setText(refreshing ? u"Obnovuji…"_s : u"Obnovit nyní"_s);
    m_wideRefresh->setIcon(
        refreshing ? QIcon()
                   : QIcon(Style::symbol(u"arrow.clockwise"_s, palette().color(QPalette::ButtonText), 12)));
    m_intervalLine->setText(u"Codex / Claude / Gemini: každých %1 s"_s.arg(
        UsageStore::refreshIntervalSeconds(m_settings.value(u"refreshSeconds"_s).toInt())));
    const bool away = m_showSettings || m_history;
    m_settingsButton->setText(away ? u"Zpět"_s : u"Nastavení"_s);
    m_settingsButton->setIcon(
        Style::symbol(away ? u"chevron.left"_s : u"gearshape"_s, palette().color(QPalette::ButtonText), 14));
}
