// SPDX-License-Identifier: MIT
#include "DashboardView.h"

#include "AddAccountPage.h"
#include "CardHistory.h"
#include "DateText.h"
#include "ElidedLabel.h"
#include "FlatButton.h"
#include "HistoryView.h"
#include "PanelPlacement.h"
#include "ProviderCard.h"
#include "SettingsSection.h"
#include "Spinner.h"
#include "StatusText.h"
#include "Style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <limits>

using namespace Qt::StringLiterals;

#ifndef QUOTAGLASS_WEBSITE_URL
// Draws the panel: a header, a scroll area with the provider cards, the settings, the account page
// or a history, and a footer. m_showSettings, m_addingAccount and m_history say which view is on;
// a method that changes them calls switchContent() to make or drop widgets, then render() to fill
// them from the store. Change signals from the store, the login item, the telemetry and the
// history go through scheduleRender(), which joins several into one render. A render ends with
// fitHeight(), because the panel has a fixed size computed from its content.
#define QUOTAGLASS_WEBSITE_URL "https://quotaglass.dev"
#endif
#ifndef QUOTAGLASS_WEBSITE_LABEL
// Address and label can each be set by the build on its own. Both end up in QStringLiteral, so a
// replacement has to be a string literal too.
#define QUOTAGLASS_WEBSITE_LABEL "quotaglass.dev"
#endif

namespace {

// The widgets that take the keyboard focus, in the order a layout shows them (top to bottom, left
// to right), looking into scroll areas.
void collectFocusable(QLayout *layout, QList<QWidget *> &chain)
{
    // A widget without a layout passes null here, which ends the recursion.
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QLayout *inner = item->layout()) {
            collectFocusable(inner, chain);
            continue;
        }
        QWidget *widget = item->widget();
        if (!widget)
            continue;
        // The content of a scroll area hangs on its widget(), not on a layout of the area, so
        // plain recursion would miss it. The area itself is not added to the chain.
        if (auto *scroll = qobject_cast<QScrollArea *>(widget)) {
            if (scroll->widget())
                collectFocusable(scroll->widget()->layout(), chain);
            continue;
        }
        // Tests the one bit for Tab: StrongFocus contains it and is taken, ClickFocus and NoFocus
        // do not and are left out. Hidden widgets are collected as well, so their place in the
        // order is right once they are shown.
        if (widget->focusPolicy() & Qt::TabFocus)
            chain << widget;
        collectFocusable(widget->layout(), chain);
    }
}

} // namespace

DashboardView::DashboardView(UsageStore &store, LaunchAtLoginController &loginItem, TelemetryStore &telemetry,
                             QSettings &settings, bool showSettings, const Clock &clock, QWidget *parent,
                             Building building)
    : QWidget(parent), m_store(store), m_loginItem(loginItem), m_telemetry(telemetry), m_settings(settings),
      m_clock(clock), m_showSettings(showSettings)
{
    setObjectName(u"dashboard"_s);
    if (building == Building::inTurns) {
        QTimer::singleShot(0, this, &DashboardView::buildNextPart);
        return;
    }
    buildFrame();
    updateCards(m_clock.now());
    finishBuilding();
}

void DashboardView::buildNextPart()
{
    if (m_stage == Stage::built)
        return; // finished at once meanwhile
    // About half a turn's worth; a part begun in its first half may take the rest.
    constexpr qint64 turnNanoseconds = 5'000'000;
    QElapsedTimer turn;
    turn.start();
    do {
        if (buildPart(turnNanoseconds - turn.nsecsElapsed())) {
            // Showing it lays out and draws every card again: a turn of its own.
            QTimer::singleShot(0, this, &DashboardView::built);
            return;
        }
    } while (turn.nsecsElapsed() < turnNanoseconds / 2);
    QTimer::singleShot(0, this, &DashboardView::buildNextPart);
}

void DashboardView::buildNow()
{
    while (!buildPart(std::numeric_limits<qint64>::max())) {
    }
}

bool DashboardView::buildPart(qint64 nanoseconds)
{
    QElapsedTimer spent;
    spent.start();
    switch (m_stage) {
    case Stage::shared:
        // What a program loads once for its first panel: the fonts, the Czech date texts, the symbols.
        QFontMetrics(Style::font(13)).horizontalAdvance(DateText::ago(60));
        Style::symbol(u"arrow.clockwise"_s, palette().color(QPalette::ButtonText), 14);
        m_stage = Stage::frame;
        return false;
    case Stage::frame:
        buildFrame();
        m_stage = Stage::cards;
        return false;
    case Stage::cards: {
        // Made in the store's order and placed once all are made, so no half-built list ever shows.
        const QDateTime now = m_clock.now();
        for (const QuotaSource *source : m_store.sources()) {
            if (std::ranges::any_of(m_cards,
                                    [source](const Card &card) { return card.account == source->account(); }))
                continue;
            if (spent.nsecsElapsed() >= nanoseconds)
                return false;
            m_cards << makeCard(*source, now);
            for (QWidget *widget :
                 {static_cast<QWidget *>(m_cards.last().card), static_cast<QWidget *>(m_cards.last().connect),
                  static_cast<QWidget *>(m_cards.last().prompt)}) {
                if (widget)
                    widget->setParent(m_providerList);
            }
        }
        m_stage = Stage::place;
        return false;
    }
    case Stage::place:
        // In a turn of its own; what the store changed meanwhile, the render puts right.
        placeCards();
        finishBuilding();
        return true;
    case Stage::built:
        return true;
    }
    return true;
}

void DashboardView::buildFrame()
{
    FlatButton::serveKeyboard(this);
    setFont(Style::font(13));
    setFixedWidth(m_width = fittedWidth());
    auto *frame = new QVBoxLayout(this);
    // Tighter than a dialog's spacing, so four providers fit a laptop's screen.
    frame->setContentsMargins(14, 8, 14, 8);
    frame->setSpacing(6);

    auto *header = new QHBoxLayout;
    auto *logo = new QLabel;
    logo->setPixmap(Style::symbol(u"chart.bar.xaxis"_s, Style::accent(), Style::grown(18)));
    header->addWidget(logo);
    m_title = new ElidedLabel;
    m_title->setFont(Style::font(17, QFont::DemiBold));
    m_title->setObjectName(u"titleLabel"_s);
    header->addWidget(m_title);
    header->addStretch();
    m_headerSpinner = new Spinner(14);
    m_headerSpinner->setObjectName(u"headerProgress"_s);
    header->addWidget(m_headerSpinner);
    m_headerRefresh = new FlatButton({}, u"headerRefreshButton"_s);
    m_headerRefresh->setIcon(
        Style::symbol(u"arrow.clockwise"_s, palette().color(QPalette::WindowText), Style::grown(16)));
    m_headerRefresh->setIconSize(QSize(Style::grown(16), Style::grown(16)));
    m_headerRefresh->setToolTip(u"Obnovit limity"_s);
    m_headerRefresh->setAccessibleName(m_headerRefresh->toolTip());
    connect(m_headerRefresh, &QPushButton::clicked, this, &DashboardView::manualRefresh);
    header->addWidget(m_headerRefresh);
    frame->addLayout(header);
    m_headline = Style::label({}, Style::caption(), {}, true);
    m_headline->setObjectName(u"headlineLabel"_s);
    m_headline->setVisible(false);
    frame->addWidget(m_headline);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(u"contentScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The cards and the settings take the focus themselves; the area around them is no stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    frame->addWidget(m_scroll, 1);

    auto *content = new QWidget;
    content->setObjectName(u"scrollContent"_s);
    // As tall as its height for the view's width: the scroll area would otherwise make it as tall
    // as it would be at its narrowest, and scroll into that blank.
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    m_contentLayout = new QVBoxLayout(content);
    // Room for the scroll bar on the right and below the last control.
    m_contentLayout->setContentsMargins(0, 0, 6, 8);
    m_contentLayout->setSpacing(6);
    // Given to the area while empty: it measures what it is given, and the content is measured
    // again anyway once the panel shows.
    m_scroll->setWidget(content);
    m_providerList = new QWidget;
    m_providerList->setObjectName(u"providerList"_s);
    auto *list = new QVBoxLayout(m_providerList);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    m_empty = Style::label(u"Všechny sekce jsou skryté. Zapni je v Nastavení → Zobrazené sekce."_s,
                           Style::caption(), Style::secondary(), true);
    m_empty->setObjectName(u"emptyStateLabel"_s);
    list->addWidget(m_empty);
    m_contentLayout->addWidget(m_providerList);
    m_notice = Style::label({}, Style::caption(), Style::secondary(), true);
    m_notice->setObjectName(u"noticeLabel"_s);
    m_contentLayout->addWidget(m_notice);
    m_contentLayout->addStretch();
    // The panel's height follows its content, also where it changes between two renders.
    content->installEventFilter(this);

    auto *separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    frame->addWidget(separator);

    // One row of controls and one caption line, so the cards keep the height.
    m_footer = new QHBoxLayout;
    m_footer->setSpacing(6);
    m_wideRefresh = new QPushButton;
    m_wideRefresh->setObjectName(u"manualRefreshButton"_s);
    // Its own shortcut object: QAbstractButton::setText() replaces a button's shortcut by the mnemonic.
    auto *shortcut = new QShortcut(QKeySequence(u"Ctrl+R"_s), this);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (m_wideRefresh->isEnabled())
            m_wideRefresh->click();
    });
    m_wideRefresh->setFont(Style::font(11));
    m_wideRefresh->setIconSize(QSize(Style::grown(14), Style::grown(14)));
    connect(m_wideRefresh, &QPushButton::clicked, this, &DashboardView::manualRefresh);
    // The header's indicator drives the one in the button, so one timer turns both.
    connect(m_headerSpinner, &Spinner::advanced, this, [this] {
        if (m_store.isRefreshing())
            m_wideRefresh->setIcon(m_headerSpinner->frame(palette().color(QPalette::ButtonText)));
    });
    m_footer->addWidget(m_wideRefresh);
    m_settingsButton = new FlatButton({}, u"settingsButton"_s);
    m_settingsButton->setFont(Style::font(11));
    m_settingsButton->setIconSize(QSize(Style::grown(14), Style::grown(14)));
    connect(m_settingsButton, &QPushButton::clicked, this, [this] {
        if (m_addingAccount)
            showAddAccount(false);
        else if (m_history)
            showHistory(std::nullopt);
        else
            setShowSettings(!m_showSettings);
    });
    m_footer->addWidget(m_settingsButton);
    m_footer->addStretch();
    const QString website = QStringLiteral(QUOTAGLASS_WEBSITE_URL);
    auto *link = new FlatButton(QStringLiteral(QUOTAGLASS_WEBSITE_LABEL), u"harrowfenWebsiteLink"_s);
    link->setLink();
    m_link = link;
    m_link->setFont(Style::font(11));
    m_link->setToolTip(u"Otevřít "_s + website);
    connect(m_link, &QPushButton::clicked, this, [website] { QDesktopServices::openUrl(QUrl(website)); });
    m_footer->addWidget(m_link);
    m_footer->addStretch();
    m_quit = new FlatButton(u"Ukončit"_s, u"quitButton"_s);
    m_quit->setFont(Style::font(11));
    connect(m_quit, &QPushButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    m_footer->addWidget(m_quit);
    frame->addLayout(m_footer);

    m_caption = new QHBoxLayout;
    m_caption->setSpacing(8);
    m_intervalLine = new ElidedLabel;
    m_intervalLine->setObjectName(u"automaticRefreshInterval"_s);
    m_intervalLine->setFont(Style::caption());
    Style::setColor(m_intervalLine, Style::secondary());
    m_caption->addWidget(m_intervalLine, 1);
    frame->addLayout(m_caption);

    m_minuteTimer = new QTimer(this);
    m_minuteTimer->setObjectName(u"minuteTimer"_s);
    m_minuteTimer->setSingleShot(true);
    m_minuteTimer->setTimerType(Qt::PreciseTimer);
    connect(m_minuteTimer, &QTimer::timeout, this, &DashboardView::minuteElapsed);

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

    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (m_arrowsFrom)
            m_arrowsFrom->removeEventFilter(this);
        // Buttons of a group keep the arrows to move among themselves.
        auto *button = qobject_cast<QAbstractButton *>(now);
        m_arrowsFrom =
            button && isAncestorOf(button) && !button->autoExclusive() && !button->group() ? button : nullptr;
        if (m_arrowsFrom)
            m_arrowsFrom->installEventFilter(this);
    });
}

void DashboardView::finishBuilding()
{
    m_stage = Stage::built;
    m_shownNotice = m_store.notice();
    switchContent();
    render();
}

DashboardView::~DashboardView()
{
    // The children go after this, moving the focus as they do.
    disconnect(m_focusWatch);
}

// Reached from the header's button, the footer's button and Ctrl+R. The event is recorded before
// the store decides, so a request that it drops is counted as well.
void DashboardView::manualRefresh()
{
    m_telemetry.track(TelemetryEvent::manualRefresh);
    // Runs on in the background; the store drops it when a cycle is already under way.
    m_store.refresh();
}

// Shows the settings or the cards, leaving a history or the account page behind. An open history
// has m_showSettings false, so asking for the cards would look like no change; the test of
// m_history lets that call through. Unlike the other two switches, this one also reports the view
// as opened.
void DashboardView::setShowSettings(bool show)
{
    if (show == m_showSettings && !m_history)
        return;
    m_showSettings = show;
    m_addingAccount = false;
    m_history.reset();
    switchContent();
    render();
    viewAppeared();
}

// The default cards come through here with an empty Account; its key and name then go to the
// history view and the title in place of an added account's.
void DashboardView::showHistory(std::optional<QuotaProvider> provider)
{
    showHistory(provider, Account{});
}

void DashboardView::showHistory(std::optional<QuotaProvider> provider, const Account &account)
{
    // switchContent() dereferences the store's history whenever m_history is set, so a provider
    // must not get past here without one. An empty provider does pass: it closes the history and,
    // with m_showSettings false, brings back the cards.
    if (provider && !m_store.history())
        return;
    m_history = provider;
    m_historyAccount = account;
    m_showSettings = false;
    m_addingAccount = false;
    switchContent();
    render();
}

// Both directions leave m_showSettings true: the page lies over the settings, and closing it
// returns there rather than to the cards.
void DashboardView::showAddAccount(bool show)
{
    m_addingAccount = show;
    m_showSettings = true;
    m_history.reset();
    switchContent();
    render();
}

bool DashboardView::leavePage()
{
    if (!m_showSettings && !m_history)
        return false;
    setShowSettings(false);
    return true;
}

void DashboardView::keyPressEvent(QKeyEvent *event)
{
    // Reached only where no control took the key (a field being edited cancels its edit first), so
    // the list scrolls from wherever the focus is.
    static const QHash<int, QAbstractSlider::SliderAction> scrolls{
        {Qt::Key_PageUp, QAbstractSlider::SliderPageStepSub},
        {Qt::Key_PageDown, QAbstractSlider::SliderPageStepAdd},
        {Qt::Key_Home, QAbstractSlider::SliderToMinimum},
        {Qt::Key_End, QAbstractSlider::SliderToMaximum},
        {Qt::Key_Up, QAbstractSlider::SliderSingleStepSub},
        {Qt::Key_Down, QAbstractSlider::SliderSingleStepAdd}};
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (const auto scroll = scrolls.constFind(event->key()); scroll != scrolls.cend()) {
            m_scroll->verticalScrollBar()->triggerAction(*scroll);
            return;
        }
        if (event->key() == Qt::Key_Escape && leavePage())
            return;
    }
    QWidget::keyPressEvent(event);
}

bool DashboardView::focusNextPrevChild(bool next)
{
    if (!QWidget::focusNextPrevChild(next))
        return false;
    // A control reached with Tab is brought into view, also one the list had scrolled away.
    if (QWidget *focused = focusWidget(); focused && m_scroll->widget()->isAncestorOf(focused))
        m_scroll->ensureWidgetVisible(focused, 0, 10);
    return true;
}

// The section takes this value in its constructor only, so an open one has to be replaced. Without
// an open section it is enough to remember the value for the next one.
void DashboardView::setPopupFree(bool popupFree)
{
    if (popupFree == m_popupFree)
        return;
    m_popupFree = popupFree;
    if (m_settingsSection) {
        // Made again with the other interval control.
        m_contentLayout->removeWidget(m_settingsSection);
        delete m_settingsSection;
        switchContent();
        render();
    }
}

void DashboardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    render();
    // Opening starts on a control the user can see and use, not on the hidden scroll area: the first
    // card's, where it has one, as the Tab ring starts there.
    QList<QWidget *> firsts;
    const QList<QWidget *> chain = tabChain();
    const auto inACard = [this](QWidget *widget) {
        return std::ranges::any_of(m_cards,
                                   [widget](const Card &card) { return card.card->isAncestorOf(widget); });
    };
    if (!chain.isEmpty() && showsReadings() && inACard(chain.first()))
        firsts << chain.first();
    firsts << m_wideRefresh << m_settingsButton;
    for (QWidget *first : std::as_const(firsts)) {
        if (first->isEnabled() && first->isVisibleTo(this)) {
            first->setFocus(Qt::ActiveWindowFocusReason);
            break;
        }
    }
    viewAppeared();
    updateShowsReadings();
}

void DashboardView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_minuteTimer->stop();
    updateShowsReadings();
}

// Starting a running timer again replaces its wait, so calling this from every render is harmless.
// At 20.5 seconds into a minute the remainder is 20 500 ms and the timer waits 39 500; exactly on
// the minute it waits the full 60 000.
void DashboardView::scheduleMinute()
{
    // Just past the next full minute of the clock, so a text never shows a minute late.
    const QDateTime now = m_clock.now();
    const qint64 intoMinute = now.toMSecsSinceEpoch() % 60'000;
    m_minuteTimer->start(int(60'000 - intoMinute));
}

void DashboardView::minuteElapsed()
{
    if (!isVisible())
        return;
    if (!m_showSettings) {
        const QDateTime now = m_clock.now();
        for (const Card &shown : std::as_const(m_cards)) {
            if (shown.card->isVisible())
                shown.card->setNow(now);
        }
        renderHeadline(now);
    }
    scheduleMinute();
}

// Called when the panel is shown and when setShowSettings() changes the view. An open history has
// m_showSettings false and so counts as the dashboard.
void DashboardView::viewAppeared()
{
    m_loginItem.refreshStatus();
    m_telemetry.track(m_showSettings ? TelemetryEvent::settingsOpened : TelemetryEvent::dashboardOpened);
}

// The flag joins requests: if the store and the telemetry both change in one turn of the event
// loop, the first queues a render and the second returns here. render() clears the flag at its
// start, so a change signalled while it runs can queue the next one.
void DashboardView::scheduleRender()
{
    // A hidden panel is drawn when it is shown again; the store publishes every two seconds.
    if (m_renderScheduled || !isVisible())
        return;
    m_renderScheduled = true;
    QTimer::singleShot(0, this, &DashboardView::render);
}

void DashboardView::showNoTrayNote()
{
    if (m_noTrayNote)
        return;
    m_noTrayNote =
        Style::label(u"Toto pracovní prostředí nezobrazuje ikony v systémové liště. V GNOME pomůže "
                     u"rozšíření AppIndicator (v Debianu balíček gnome-shell-extension-appindicator)."_s,
                     Style::caption(), Style::secondary(), true);
    m_noTrayNote->setObjectName(u"noTrayNote"_s);
    m_noTrayNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_contentLayout->insertWidget(m_contentLayout->indexOf(m_providerList), m_noTrayNote);
    m_noTrayNote->setVisible(m_providerList->isVisibleTo(this));
}

void DashboardView::setNotificationsAvailable(bool available)
{
    // Kept as well as passed on, since a section made later gets it from switchContent().
    m_notificationsAvailable = available;
    if (m_settingsSection)
        m_settingsSection->setNotificationsAvailable(available);
}

void DashboardView::switchContent()
{
    // The settings are made anew each time they open, and either view starts at the top.
    if (m_showSettings && !m_settingsSection) {
        m_settingsSection = new SettingsSection(m_store, m_loginItem, m_telemetry, m_settings, m_popupFree);
        m_settingsSection->setObjectName(u"settingsSection"_s);
        m_settingsSection->setNotificationsAvailable(m_notificationsAvailable);
        connect(m_settingsSection, &SettingsSection::refreshSecondsChanged, this, [this] {
            m_store.configureTimer();
            render();
        });
        connect(m_settingsSection, &SettingsSection::showMenuPercentagesChanged, this,
                &DashboardView::showMenuPercentagesChanged);
        connect(m_settingsSection, &SettingsSection::showPaceChanged, this, &DashboardView::render);
        connect(m_settingsSection->accounts(), &AccountsSection::addRequested, this,
                [this] { showAddAccount(true); });
        connect(m_settingsSection->accounts(), &AccountsSection::accountsChanged, this,
                &DashboardView::accountsChanged);
        m_contentLayout->insertWidget(0, m_settingsSection);
        m_settingsSection->show();
    } else if (!m_showSettings && m_settingsSection) {
        m_settingsSection->hide();
        m_contentLayout->removeWidget(m_settingsSection);
        // Forgotten now, not at its deletion, so opening again in the same turn builds a new one.
        std::exchange(m_settingsSection, nullptr)->deleteLater();
    }
    delete m_addAccountPage;
    if (m_addingAccount) {
        auto *page = new AddAccountPage(m_settings, m_popupFree);
        connect(page, &AddAccountPage::added, this, [this] {
            Q_EMIT accountsChanged();
            showAddAccount(false);
        });
        connect(page, &AddAccountPage::cancelled, this, [this] { showAddAccount(false); });
        m_addAccountPage = page;
        m_contentLayout->insertWidget(0, page);
        page->show();
    }
    if (m_settingsSection)
        m_settingsSection->setVisible(!m_addingAccount);
    // The history is read anew each time it opens.
    delete m_historyView;
    if (m_history) {
        m_historyView = new HistoryView(
            *m_store.history(), *m_history, m_clock.now(), m_historyAccount.key,
            UsageStore::refreshIntervalSeconds(m_settings.value(u"refreshSeconds"_s).toInt()));
        m_contentLayout->insertWidget(0, m_historyView);
        m_historyView->show();
    }
    m_providerList->setVisible(!m_showSettings && !m_history);
    if (m_noTrayNote)
        m_noTrayNote->setVisible(m_providerList->isVisibleTo(this));
    m_scroll->verticalScrollBar()->setValue(0);
    updateShowsReadings();
}

void DashboardView::updateShowsReadings()
{
    const bool shows = showsReadings();
    if (shows != m_showedReadings) {
        m_showedReadings = shows;
        Q_EMIT showsReadingsChanged(shows);
    }
}

DashboardView::Card DashboardView::makeCard(const QuotaSource &source, const QDateTime &now)
{
    const Account &account = source.account();
    const AccountId id = AccountId::of(account);
    const QString name =
        QuotaProviders::rawValue(account.provider) + (account.isDefault() ? QString() : u'_' + account.key);
    ProviderCard::Face face = ProviderCard::face(account.provider);
    face.title = StatusText::accountTitle(account.provider, account.name);
    face.keptTail = account.isDefault() ? QString() : u" · "_s + account.name;
    Card made{account, new ProviderCard(face, m_store.snapshot(id), now)};
    made.card->setDensity(m_density);
    made.card->setObjectName(u"card_"_s + name);
    made.card->setPaceSource([this, id](const QuotaReading &reading, const QDateTime &at) {
        return m_store.pace(id, reading, at);
    });
    if (m_store.history())
        CardHistory::addButton(*made.card, [this, account] { showHistory(account.provider, account); });
    // Each gives way under a very large font rather than widen the panel.
    if (source.hasConnection()) {
        made.connect = new QPushButton(source.connectionTexts().connectButton);
        made.connect->setObjectName(name + u"ConnectButton"_s);
        made.connect->setFont(Style::font(13));
        made.connect->setMinimumWidth(1);
        connect(made.connect, &QPushButton::clicked, this, [this, id] { m_store.connectSource(id); });
    }
    if (source.canPrompt()) {
        made.prompt = new QPushButton(source.promptButtonText());
        made.prompt->setObjectName(name + u"KeychainButton"_s);
        made.prompt->setFont(Style::font(13));
        made.prompt->setMinimumWidth(1);
        connect(made.prompt, &QPushButton::clicked, this, [this, id] { m_store.fetchWithPrompt(id); });
    }
    return made;
}

void DashboardView::updateCards(const QDateTime &now)
{
    const QList<const QuotaSource *> sources = m_store.sources();
    QList<Account> wanted, shown;
    for (const QuotaSource *source : sources)
        wanted << source->account();
    for (const Card &card : std::as_const(m_cards))
        shown << card.account;
    if (wanted == shown)
        return;
    // An account still there keeps its card, and the card its rows and focus.
    QList<Card> cards;
    for (const QuotaSource *source : sources) {
        const auto kept = std::find_if(m_cards.begin(), m_cards.end(), [&](const Card &card) {
            return card.card && card.account == source->account();
        });
        cards << (kept != m_cards.end() ? std::exchange(*kept, Card{}) : makeCard(*source, now));
    }
    for (const Card &gone : std::as_const(m_cards)) {
        delete gone.card;
        delete gone.connect;
        delete gone.prompt;
    }
    m_cards = cards;
    placeCards();
}

void DashboardView::placeCards()
{
    // A provider's cards, its default account's first, then the buttons their sources offer.
    auto *list = static_cast<QVBoxLayout *>(m_providerList->layout());
    for (const Card &card : std::as_const(m_cards)) {
        for (QWidget *widget : {static_cast<QWidget *>(card.card), static_cast<QWidget *>(card.connect),
                                static_cast<QWidget *>(card.prompt)}) {
            if (widget)
                list->removeWidget(widget);
        }
    }
    int index = 0;
    for (qsizetype first = 0, end = 0; first < m_cards.size(); first = end) {
        while (end < m_cards.size() && m_cards[end].account.provider == m_cards[first].account.provider)
            list->insertWidget(index++, m_cards[end++].card);
        for (qsizetype i = first; i < end; ++i) {
            if (m_cards[i].connect)
                list->insertWidget(index++, m_cards[i].connect, 0, Qt::AlignHCenter);
            if (m_cards[i].prompt)
                list->insertWidget(index++, m_cards[i].prompt, 0, Qt::AlignLeft);
        }
    }
    orderTabChain();
}

void DashboardView::renderProviders(const QDateTime &now)
{
    const bool showPace = m_settings.value(u"showPace"_s, true).toBool();
    updateCards(now);
    for (const Card &shown : std::as_const(m_cards)) {
        const AccountId account = AccountId::of(shown.account);
        const bool visible = m_store.isVisible(account.provider);
        shown.card->setVisible(visible);
        shown.card->setShowPace(showPace);
        if (visible)
            shown.card->setSnapshot(m_store.snapshot(account), now);
        if (HistoryStore *history = m_store.history(); history && visible)
            CardHistory::updateSparklines(*shown.card, *history, account.provider, account.key,
                                          m_store.snapshot(account), now);
        if (shown.connect)
            shown.connect->setVisible(visible && !m_store.isConnected(account));
        if (shown.prompt) {
            shown.prompt->setVisible(visible && m_store.needsPermission(account));
            shown.prompt->setEnabled(!m_store.isRefreshing());
        }
    }
    m_empty->setVisible(m_store.visibleProviders().isEmpty());
}

void DashboardView::renderHeadline(const QDateTime &now)
{
    const std::optional<QString> headline =
        m_showSettings || m_history ? std::nullopt : StatusText::headline(m_store.shownSections(), now);
    m_headline->setVisible(headline.has_value());
    if (headline && m_headline->text() != *headline)
        m_headline->setText(*headline);
}

void DashboardView::renderNotice()
{
    const std::optional<QString> &notice = m_store.notice();
    m_notice->setVisible(notice.has_value());
    m_notice->setText(notice.value_or(QString()));
    // Compared with the notice of the last render, so one that stays does not pull the view back
    // each time. After a render without a notice, the same text counts as new again.
    if (notice && notice != m_shownNotice) {
        // A new notice answers what the user just did; bring it into view once laid out.
        QTimer::singleShot(0, this, [this] { m_scroll->ensureWidgetVisible(m_notice, 0, 10); });
    }
    m_shownNotice = notice;
}

QList<QWidget *> DashboardView::tabChain() const
{
    QList<QWidget *> chain;
    collectFocusable(layout(), chain);
    // The ring starts at the content, the header's button coming after the footer's.
    const auto content = std::find_if(chain.begin(), chain.end(), [this](QWidget *widget) {
        return widget->isVisibleTo(this) && widget->isEnabled() && m_scroll->widget()->isAncestorOf(widget);
    });
    std::rotate(chain.begin(), content, chain.end());
    return chain;
}

void DashboardView::orderTabChain()
{
    const QList<QWidget *> chain = tabChain();
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void DashboardView::render()
{
    m_renderScheduled = false;
    if (m_stage != Stage::built)
        return;
    const bool refreshing = m_store.isRefreshing();
    m_title->setFullText(m_addingAccount  ? u"Přidat účet"_s
                         : m_showSettings ? u"Nastavení"_s
                         : m_history      ? HistoryView::title(*m_history, m_historyAccount.name)
                                          : u"Quotaglass"_s);
    // A long provider's name gives way in a history title, the account's never does.
    m_title->setKeptTail(m_history && !m_historyAccount.name.isEmpty() ? u" · "_s + m_historyAccount.name
                                                                       : QString());
    m_headerSpinner->setVisible(refreshing);
    m_headerSpinner->setSpinning(refreshing);
    m_headerRefresh->setEnabled(!refreshing);
    if (isVisible())
        scheduleMinute();

    if (m_showSettings) {
        if (m_settingsSection)
            m_settingsSection->reflectState();
    } else {
        renderProviders(m_clock.now());
    }
    renderHeadline(m_clock.now());
    renderNotice();

    // Disabling the focused refresh button moves the focus on; it comes back once the refresh is done,
    // unless the user has gone elsewhere meanwhile.
    const bool hadFocus = m_wideRefresh->hasFocus();
    m_wideRefresh->setEnabled(!refreshing);
    if (refreshing && hadFocus)
        m_focusAfterRefresh = QApplication::focusWidget();
    if (!refreshing && m_focusAfterRefresh) {
        if (QApplication::focusWidget() == m_focusAfterRefresh)
            m_wideRefresh->setFocus(Qt::OtherFocusReason);
        m_focusAfterRefresh = nullptr;
    }
    m_refreshText = refreshing ? u"Obnovuji…"_s : u"Obnovit nyní"_s;
    m_wideRefresh->setIcon(
        refreshing ? QIcon(m_headerSpinner->frame(palette().color(QPalette::ButtonText)))
                   : QIcon(Style::symbol(u"arrow.clockwise"_s, palette().color(QPalette::ButtonText),
                                         Style::grown(14))));
    // Both intervals on one caption line; whole, with what the Antigravity check does, in its tooltip.
    const QString refreshLine = u"Codex / Claude / Gemini: každých %1 s"_s.arg(
        UsageStore::refreshIntervalSeconds(m_settings.value(u"refreshSeconds"_s).toInt()));
    const QString antigravityLine =
        m_store.isAntigravityPolled()
            ? u"Antigravity: kontrola uložených dat každé %1 s"_s.arg(UsageStore::antigravityPollSeconds)
            : u"Antigravity: nová data se načtou, jakmile je Antigravity CLI uloží"_s;
    if (m_intervalLine->text() != refreshLine + u" · "_s + antigravityLine) {
        m_intervalLine->setFullText(refreshLine + u" · "_s + antigravityLine);
        m_intervalLine->setToolTip(
            refreshLine + u"\n"_s + antigravityLine +
            u"\nNová data musí poskytnout běžící Antigravity CLI. Samotná kontrola souboru server nekontaktuje."_s);
    }
    const bool away = m_showSettings || m_history;
    m_settingsText = away ? u"Zpět"_s : u"Nastavení"_s;
    fitFooter();
    m_settingsButton->setIcon(Style::symbol(away ? u"chevron.left"_s : u"gearshape"_s,
                                            palette().color(QPalette::ButtonText), Style::grown(14)));
    orderTabChain();
    fitHeight();
}

void DashboardView::fitFooter()
{
    // Texts first; where the row does not fit (a large desktop font), refresh and settings show
    // their icons alone, and where it still does not, the link moves under them.
    const QString refreshTip = u"Obnovit kvóty zobrazených poskytovatelů a lokální data Antigravity."_s;
    m_wideRefresh->setText(m_refreshText);
    m_settingsButton->setText(m_settingsText);
    const QMargins margins = layout()->contentsMargins();
    const int room = m_width - margins.left() - margins.right();
    const int needed = m_wideRefresh->sizeHint().width() + m_settingsButton->sizeHint().width() +
                       m_link->sizeHint().width() + m_quit->sizeHint().width() + 5 * m_footer->spacing();
    const bool compact = needed > room;
    if (compact) {
        m_wideRefresh->setText({});
        m_settingsButton->setText({});
    }
    const bool linkBelow =
        compact && m_wideRefresh->sizeHint().width() + m_settingsButton->sizeHint().width() +
                           m_link->sizeHint().width() + m_quit->sizeHint().width() + 5 * m_footer->spacing() >
                       room;
    m_wideRefresh->setToolTip(compact ? m_refreshText + u"\n"_s + refreshTip : refreshTip);
    m_wideRefresh->setAccessibleName(m_refreshText);
    m_settingsButton->setToolTip(compact ? m_settingsText : QString());
    m_settingsButton->setAccessibleName(m_settingsText);
    const bool inCaption = m_caption->indexOf(m_link) >= 0;
    if (linkBelow != inCaption) {
        (linkBelow ? m_footer : m_caption)->removeWidget(m_link);
        if (linkBelow)
            m_caption->addWidget(m_link);
        else
            m_footer->insertWidget(m_footer->indexOf(m_quit) - 1, m_link);
        m_link->show();
    }
}

int DashboardView::preferredHeight() const
{
    QLayout *frame = layout();
    const QMargins margins = frame->contentsMargins();
    const int inner = m_width - margins.left() - margins.right();
    // Measured as narrow as the scroll bar would make it: a scroll area that once showed its bar
    // keeps it while the content is taller at that width.
    const int contentWidth =
        inner - m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    QLayout *content = m_scroll->widget()->layout();
    const int contentHeight =
        content->hasHeightForWidth() ? content->heightForWidth(contentWidth) : content->sizeHint().height();
    int total = margins.top() + margins.bottom(), items = 0;
    for (int i = 0; i < frame->count(); ++i) {
        QLayoutItem *item = frame->itemAt(i);
        if (item->isEmpty())
            continue;
        ++items;
        if (item->widget() != m_scroll)
            total += item->hasHeightForWidth() ? item->heightForWidth(inner) : item->sizeHint().height();
    }
    int chrome = total + frame->spacing() * std::max(0, items - 1);
    // Shown, the panel's own layout says what the rest really takes, unless it is squeezed.
    if (isVisible() && !frame->geometry().isEmpty() &&
        m_scroll->height() > m_scroll->minimumSizeHint().height())
        chrome = std::max(chrome, height() - m_scroll->height());
    return chrome + contentHeight;
}

int DashboardView::fittedWidth() const
{
    const QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const int grown = Style::grown(panelWidth);
    return shown ? std::min(grown, shown->availableGeometry().width()) : grown;
}

int DashboardView::mostHeight() const
{
    const QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
    int most = shown ? shown->availableGeometry().height() - PanelPlacement::gap : preferredHeight();
    if (m_heightLimit)
        most = std::min(most, *m_heightLimit);
    return most;
}

QSize DashboardView::preferredSize() const
{
    return {m_width, std::min(preferredHeight(), mostHeight())};
}

// An empty limit leaves only the screen's. The new size applies at once.
void DashboardView::setHeightLimit(std::optional<int> limit)
{
    m_heightLimit = limit;
    fitHeight();
}

bool DashboardView::eventFilter(QObject *watched, QEvent *event)
{
    // A plain button would take the arrows to move the focus on; here they scroll the list.
    if (event->type() == QEvent::KeyPress && watched == m_arrowsFrom) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
            (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier)) {
            m_scroll->verticalScrollBar()->triggerAction(key->key() == Qt::Key_Up
                                                             ? QAbstractSlider::SliderSingleStepSub
                                                             : QAbstractSlider::SliderSingleStepAdd);
            return true;
        }
    }
    if (watched == m_scroll->widget() && event->type() == QEvent::LayoutRequest && !m_fitScheduled) {
        m_fitScheduled = true;
        QTimer::singleShot(0, this, &DashboardView::fitHeight);
    }
    return QWidget::eventFilter(watched, event);
}

void DashboardView::setDensity(QuotaRow::Density density)
{
    m_density = density;
    for (const Card &shown : std::as_const(m_cards))
        shown.card->setDensity(density);
    // Measured at once: the layouts' cached sizes would otherwise wait for the next turn.
    QWidget *content = m_scroll->widget();
    for (QWidget *widget : content->findChildren<QWidget *>()) {
        if (widget->layout())
            widget->layout()->invalidate();
        widget->updateGeometry();
    }
    for (QLayout *inner : content->findChildren<QLayout *>())
        inner->invalidate();
}

void DashboardView::fitDensity()
{
    const int room = mostHeight();
    if (preferredHeight() == m_fittedHeight && room == m_fittedRoom)
        return;
    // The loosest density at which every card fits; where none does, the densest.
    using Density = QuotaRow::Density;
    const bool cards = !m_showSettings && !m_history;
    for (Density density : {Density::regular, Density::compact, Density::tight, Density::lowest}) {
        setDensity(density);
        if (!cards || preferredHeight() <= room)
            break;
    }
    m_fittedHeight = preferredHeight();
    m_fittedRoom = room;
}

void DashboardView::fitHeight()
{
    m_fitScheduled = false;
    fitDensity();
    const QSize wanted = preferredSize();
    if (wanted == size())
        return;
    // While open, the edge next to the tray stays where it is: the bottom one for a panel opened
    // above it, or where no placer said so, for one in the lower half of the screen.
    const QScreen *shown = screen();
    const QVariant trayBelow = property(PanelPlacement::trayBelowProperty);
    const bool keepBottom =
        isVisible() &&
        (trayBelow.isValid() ? trayBelow.toBool()
                             : shown && geometry().center().y() > shown->availableGeometry().center().y());
    const int grown = wanted.height() - height();
    setFixedSize(wanted);
    if (keepBottom)
        move(pos() - QPoint(0, grown));
}
