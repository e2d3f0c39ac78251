// SPDX-License-Identifier: MIT
#pragma once

#include "LaunchAtLoginController.h"
#include "QuotaRow.h"
#include "TelemetryStore.h"
#include "UsageStore.h"

#include <QDateTime>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QWidget>

#include <functional>

class ElidedLabel;
class ProviderCard;
class QLabel;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class SettingsSection;
class Spinner;

// The panel: header, the provider cards or the settings, the refresh controls and the footer.
// It owns no quota logic; it redraws when the stores publish a change, in place, so the keyboard
// focus stays where the user put it.
class DashboardView : public QWidget {
    Q_OBJECT

public:
    // At the desktop's usual font; a larger one widens the panel as much, up to the screen.
    static constexpr int panelWidth = 365;
    // As tall as the content, up to the screen's available height less the gap to the tray.
    QSize preferredSize() const;
    // A lower bound on that height where the caller knows of less room than the screen reports.
    void setHeightLimit(std::optional<int> limit);

    // At once, or a part per turn of the event loop, so that building it never holds the main
    // thread long, however many accounts there are: `built` says when it may show.
    enum class Building { atOnce, inTurns };
    DashboardView(UsageStore &store, LaunchAtLoginController &loginItem, TelemetryStore &telemetry,
                  QSettings &settings, bool showSettings = false, const Clock &clock = Clock::system(),
                  QWidget *parent = nullptr, Building building = Building::atOnce);
    ~DashboardView() override;
    bool isBuilt() const { return m_stage == Stage::built; }
    // What is still to build, in this turn.
    void buildNow();

    bool showsSettings() const { return m_showSettings; }
    // For a panel whose popups would open as windows of their own: choices as buttons, not lists.
    void setPopupFree(bool popupFree);
    void setShowSettings(bool show);
    // One provider's history in place of the list; nullopt returns to the list.
    void showHistory(std::optional<QuotaProvider> provider);
    // One added account's history.
    void showHistory(std::optional<QuotaProvider> provider, const Account &account);
    std::optional<QuotaProvider> shownHistory() const { return m_history; }
    // The page that adds an account, in place of the settings it was opened from.
    void showAddAccount(bool show);
    bool showsAddAccount() const { return m_addingAccount; }
    // Draws what the stores hold now; changes are otherwise drawn once per event-loop turn.
    void render();
    // The panel is a window of its own because the desktop shows no tray: a note above the cards
    // says so and what helps.
    void showNoTrayNote();
    // Told by the app once the desktop's notification service answers or not.
    void setNotificationsAvailable(bool available);
    // Open on the cards, not on the settings or a history.
    bool showsReadings() const { return isVisible() && !m_showSettings && !m_history; }
    // Escape's step back: from the add page, the settings or a history to the cards. False on the
    // cards, where Escape closes the panel instead.
    bool leavePage();

Q_SIGNALS:
    // Built in turns, it is whole now.
    void built();
    void showsReadingsChanged(bool shows);
    void showMenuPercentagesChanged();
    // Accounts were added, renamed or removed in the panel.
    void accountsChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Stage { shared, frame, cards, place, built };
    void buildFrame();
    void buildNextPart();
    // One part, or more while `nanoseconds` have not passed; true once built.
    bool buildPart(qint64 nanoseconds);
    void finishBuilding();
    void manualRefresh();
    void scheduleRender();
    void switchContent();
    void updateShowsReadings();
    void viewAppeared();
    void renderProviders(const QDateTime &now);
    struct Card;
    Card makeCard(const QuotaSource &source, const QDateTime &now);
    void updateCards(const QDateTime &now);
    void placeCards();
    void renderHeadline(const QDateTime &now);
    void renderNotice();
    QList<QWidget *> tabChain() const;
    void orderTabChain();
    void scheduleMinute();
    void minuteElapsed();
    void fitFooter();
    int fittedWidth() const;
    int mostHeight() const;
    int preferredHeight() const;
    void fitDensity();
    void setDensity(QuotaRow::Density density);
    void fitHeight();

    UsageStore &m_store;
    LaunchAtLoginController &m_loginItem;
    TelemetryStore &m_telemetry;
    QSettings &m_settings;
    const Clock &m_clock;
    Stage m_stage = Stage::shared;
    bool m_showSettings;
    int m_width = panelWidth;
    bool m_showedReadings = false;
    bool m_renderScheduled = false;
    bool m_fitScheduled = false;
    std::optional<int> m_heightLimit;
    // The cards' density, the loosest that shows them all; chosen again when the content's height
    // at it or the room changes, not for the layout requests its own trials cause.
    QuotaRow::Density m_density = QuotaRow::Density::regular;
    int m_fittedHeight = -1, m_fittedRoom = -1;
    std::optional<QuotaProvider> m_history;
    Account m_historyAccount; // whose history is shown: the provider's default account unless added
    QPointer<QWidget> m_historyView;
    bool m_addingAccount = false;
    QPointer<QWidget> m_addAccountPage;
    bool m_notificationsAvailable = true;
    bool m_popupFree = false;
    QMetaObject::Connection m_focusWatch;
    QPointer<QWidget> m_arrowsFrom; // the focused button, whose arrow keys scroll the list

    ElidedLabel *m_title = nullptr;
    Spinner *m_headerSpinner = nullptr;
    QPushButton *m_headerRefresh = nullptr;
    // The lowest reading and when it comes back, over the cards.
    QLabel *m_headline = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_providerList = nullptr;
    // One card per source, in the store's order, with the buttons for what its source offers: its
    // connection and its system prompt.
    struct Card {
        Account account;
        ProviderCard *card = nullptr;
        QPushButton *connect = nullptr;
        QPushButton *prompt = nullptr;
    };
    QList<Card> m_cards;
    QLabel *m_empty = nullptr;
    QPointer<SettingsSection> m_settingsSection;
    QLabel *m_notice = nullptr;
    std::optional<QString> m_shownNotice;
    QLabel *m_noTrayNote = nullptr;
    QPushButton *m_wideRefresh = nullptr;
    QPointer<QWidget> m_focusAfterRefresh; // where the focus went while the refresh button was disabled
    ElidedLabel *m_intervalLine = nullptr;
    QPushButton *m_settingsButton = nullptr;
    QPushButton *m_link = nullptr;
    QPushButton *m_quit = nullptr;
    class QHBoxLayout *m_footer = nullptr;
    class QHBoxLayout *m_caption = nullptr;
    QString m_refreshText;
    QString m_settingsText;
    // Wakes the shown panel at each full minute of the clock, for the texts that age with time.
    QTimer *m_minuteTimer = nullptr;
};
