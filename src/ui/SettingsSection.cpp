// SPDX-License-Identifier: MIT
#include "SettingsSection.h"

#include "FlatButton.h"
#include "HistorySettings.h"
#include "ProviderRegistry.h"
#include "Style.h"
#include "WrappedCheckBox.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Lays out the settings as one column and ties each control to the store, controller or settings
// key it edits. Changes run in two directions: the user's go out through the lambdas connected in
// the constructor, and reflectState() reads the current values back into the controls. Reading
// back blocks signals where setting a control would otherwise fire its lambda, so showing a value
// does not write it again. Most controls are therefore created blank and filled by the
// reflectState() call that ends the constructor; the executable path fields take their text at
// creation instead.
QLabel *heading(const QString &text)
{
    return Style::label(text, Style::font(13, QFont::Bold), {}, true);
}

QLabel *note(const QString &text)
{
    return Style::label(text, Style::caption(), Style::secondary(), true);
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton *linkButton(const QString &text, const QString &name)
{
    auto *button = new FlatButton(text, name);
    button->setFont(Style::font(12));
    button->setLink();
    return button;
}

// Hands the wrapping box out as a plain QCheckBox, which is all the connections and members need.
// It comes unchecked; reflectState() sets the tick.
QCheckBox *checkBox(const QString &text, const QString &name)
{
    auto *box = new WrappedCheckBox(text);
    box->setObjectName(name);
    box->setFont(Style::font(12));
    return box;
}

QLabel *fieldLabel(const QString &text)
{
    return Style::label(text, Style::caption(), Style::secondary(), true);
}

} // namespace

// The order of the calls on `column` is the order on screen. The stores and settings are held by
// reference and used by the lambdas, so they must outlive this widget. `intervalButtons` decides
// which one of m_interval and m_intervalButtons is created; the other stays null, and
// reflectState() tells the two layouts apart by that.
SettingsSection::SettingsSection(UsageStore &store, LaunchAtLoginController &loginItem,
                                 TelemetryStore &telemetry, QSettings &settings, bool intervalButtons,
                                 QWidget *parent)
    : QWidget(parent), m_store(store), m_loginItem(loginItem), m_telemetry(telemetry), m_settings(settings)
{
    setFont(Style::font(12));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    column->addWidget(heading(u"Zobrazené sekce"_s));
    // A list of its own, so sorting it by visibilityPosition leaves the registry's order for the
    // loops further down.
    QList<const ProviderDescriptor *> switches = ProviderRegistry::all();
    std::ranges::sort(switches, {}, &ProviderDescriptor::visibilityPosition);
    for (const ProviderDescriptor *descriptor : std::as_const(switches)) {
        const QuotaProvider provider = descriptor->provider;
        QCheckBox *box =
            checkBox(QuotaProviders::title(provider), u"visibility_"_s + QuotaProviders::rawValue(provider));
        // The provider is captured by value because the lambda runs long after this loop has
        // ended.
        connect(box, &QCheckBox::toggled, this, [this, provider](bool visible) {
            m_store.setVisible(provider, visible);
            // At once and alone: a cycle running now would not take it up.
            if (visible) {
                // A provider can have several sources, one for each account, so showing its
                // section fetches them all by id and leaves other providers alone. Hiding a
                // section only stores the choice.
                QList<AccountId> accounts;
                for (const QuotaSource *source : m_store.sources()) {
                    if (source->provider() == provider)
                        accounts.append(AccountId::of(source->account()));
                }
                m_store.fetchNow(accounts);
            }
        });
        // Kept as pairs so that reflectState() can find each provider's box again.
        m_visibility.append({provider, box});
        column->addWidget(box);
    }
    column->addWidget(
        note(u"Skrytá sekce zmizí i ze systémové lišty a přestane se automaticky obnovovat."_s));
    column->addWidget(divider());

    m_accounts = new AccountsSection(m_settings, m_store);
    column->addWidget(m_accounts);
    column->addWidget(divider());

    column->addWidget(heading(u"Spouštění při přihlášení"_s));
    m_launchAtLogin = checkBox(u"Spouštět v systémové liště po přihlášení"_s, u"launchAtLoginToggle"_s);
    connect(m_launchAtLogin, &QCheckBox::toggled, this,
            [this](bool enabled) { m_loginItem.setEnabled(enabled); });
    column->addWidget(m_launchAtLogin);
    m_loginStatus = note({});
    m_loginStatus->setObjectName(u"launchAtLoginStatus"_s);
    column->addWidget(m_loginStatus);
    // Icon and text sit in one widget, so a single setVisible() shows or hides both and no gap is
    // left by either.
    m_loginError = new QWidget;
    auto *errorLine = new QHBoxLayout(m_loginError);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->setSpacing(4);
    auto *errorIcon = new QLabel;
    errorIcon->setPixmap(
        Style::symbol(u"exclamationmark.circle"_s, Style::orange(Style::Surface::window), Style::grown(11)));
    errorLine->addWidget(errorIcon, 0, Qt::AlignTop);
    m_loginErrorText = Style::label({}, Style::caption(), Style::orange(Style::Surface::window), true);
    m_loginErrorText->setObjectName(u"launchAtLoginError"_s);
    errorLine->addWidget(m_loginErrorText, 1);
    column->addWidget(m_loginError);
    m_openAutostart = linkButton(u"Otevřít složku automatického spouštění"_s, u"openAutostartFolder"_s);
    connect(m_openAutostart, &QPushButton::clicked, this, [this] { m_loginItem.openSystemSettings(); });
    column->addWidget(m_openAutostart, 0, Qt::AlignLeft);
    column->addWidget(
        note(u"Nejdřív aplikaci nainstaluj a spusť ji z instalace. Po přihlášení se otevře automaticky, "
             u"jen jako ikona v systémové liště."_s));
    column->addWidget(divider());

    auto *intervalRow = new QHBoxLayout;
    intervalRow->addWidget(Style::label(u"Obnova limitů"_s, Style::font(12)));
    intervalRow->addStretch();
    // The number serves as the button's id or the combo entry's data, and it is what goes into
    // refreshSeconds: picking "2 min" stores 120 in both layouts.
    const auto choices = {std::pair{u"30 s"_s, 30}, {u"60 s"_s, 60}, {u"2 min"_s, 120}, {u"5 min"_s, 300}};
    if (intervalButtons) {
        auto *row = new QWidget;
        row->setObjectName(u"refreshIntervalChoice"_s);
        row->setAccessibleName(u"Obnova limitů"_s);
        auto *buttons = new QHBoxLayout(row);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(2);
        m_intervalButtons = new QButtonGroup(this);
        for (const auto &[text, seconds] : choices) {
            auto *button = new QPushButton(text);
            button->setObjectName(u"refreshInterval%1"_s.arg(seconds));
            button->setCheckable(true);
            // In a dialog an auto-default button would take the Enter key and change the interval.
            button->setAutoDefault(false);
            button->setFont(Style::font(12));
            // As narrow as the text allows: four of them share the row with its label.
            button->setFixedWidth(button->fontMetrics().horizontalAdvance(text) + 12);
            m_intervalButtons->addButton(button, seconds);
            buttons->addWidget(button);
        }
        // idClicked follows the user's clicks and not setChecked(), so reflectState() can mark a
        // button without storing anything. The value is written before the signal goes out, so a
        // receiver that reads the setting finds the new one.
        connect(m_intervalButtons, &QButtonGroup::idClicked, this, [this](int seconds) {
            m_settings.setValue(u"refreshSeconds"_s, seconds);
            Q_EMIT refreshSecondsChanged();
        });
        intervalRow->addWidget(row);
    } else {
        m_interval = new QComboBox;
        m_interval->setObjectName(u"refreshIntervalChoice"_s);
        m_interval->setFixedWidth(95);
        m_interval->setFont(Style::font(12));
        m_interval->setAccessibleName(u"Obnova limitů"_s);
        for (const auto &[text, seconds] : choices)
            m_interval->addItem(text, seconds);
        // activated is emitted for the user's choice alone, unlike currentIndexChanged, which
        // setCurrentIndex() would fire as well.
        connect(m_interval, &QComboBox::activated, this, [this](int index) {
            m_settings.setValue(u"refreshSeconds"_s, m_interval->itemData(index).toInt());
            Q_EMIT refreshSecondsChanged();
        });
        intervalRow->addWidget(m_interval);
    }
    column->addLayout(intervalRow);
    m_quietRefresh = checkBox(u"Úsporné obnovování"_s, u"quietRefreshToggle"_s);
    connect(m_quietRefresh, &QCheckBox::toggled, this, [this](bool on) { m_store.setQuietRefresh(on); });
    column->addWidget(m_quietRefresh);
    column->addWidget(note(u"Služby, které právě nepoužíváš, se obnovují nejvýš každých 5 minut; při zamčené "
                           u"obrazovce a ve spánku se neobnovuje."_s));

    m_menuPercentages = checkBox(u"Procenta v systémové liště"_s, u"menuPercentagesToggle"_s);
    // Stored first and announced second, as with the interval: the signal carries no value, so
    // receivers have to read it from the settings.
    connect(m_menuPercentages, &QCheckBox::toggled, this, [this](bool shown) {
        m_settings.setValue(u"showMenuPercentages"_s, shown);
        Q_EMIT showMenuPercentagesChanged();
    });
    column->addWidget(m_menuPercentages);
    QLabel *labelNote = note(u"Některé lišty (například Xfce a waybar) text vedle ikon nezobrazují; stav pak "
                             u"ukazuje jen ikona."_s);
    labelNote->setObjectName(u"menuPercentagesNote"_s);
    column->addWidget(labelNote);

    m_showPace = checkBox(u"Ukazovat tempo čerpání"_s, u"showPaceToggle"_s);
    connect(m_showPace, &QCheckBox::toggled, this, [this](bool shown) {
        m_settings.setValue(u"showPace"_s, shown);
        Q_EMIT showPaceChanged();
    });
    column->addWidget(m_showPace);

    // Each executable's field with its provider's note under it, then the other providers' notes.
    for (const ProviderDescriptor *descriptor : ProviderRegistry::all()) {
        if (!descriptor->executableField)
            continue;
        const ProviderDescriptor::ExecutableField &path = *descriptor->executableField;
        column->addWidget(fieldLabel(path.label));
        // An unset key gives an empty string, and the field then shows its placeholder.
        auto *field = new QLineEdit(m_settings.value(path.key).toString());
        field->setObjectName(path.objectName);
        field->setPlaceholderText(path.placeholder);
        field->setClearButtonEnabled(true);
        field->setFont(Style::font(12));
        field->setAccessibleName(path.accessibleName);
        // textEdited reports the user's edits and not setText(). Each keystroke is stored as it
        // comes, so a half-typed path is in the settings for a while, and deleting all the text
        // stores an empty string instead of removing the key.
        connect(field, &QLineEdit::textEdited, this,
                [this, key = path.key](const QString &text) { m_settings.setValue(key, text); });
        column->addWidget(field);
        if (!descriptor->settingsNote.isEmpty())
            column->addWidget(note(descriptor->settingsNote));
    }
    for (const ProviderDescriptor *descriptor : ProviderRegistry::all()) {
        // The exact counterpart of the loop above, which placed the notes of providers with a
        // field, so no note appears twice.
        if (!descriptor->executableField && !descriptor->settingsNote.isEmpty())
            column->addWidget(note(descriptor->settingsNote));
    }
    // Buttons are made for the sources present now, connected or not, as long as their kind has a
    // connection at all. Whether one is seen is left to reflectState().
    for (const QuotaSource *source : m_store.sources()) {
        if (!source->hasConnection())
            continue;
        const Account &account = source->account();
        const QString raw = QuotaProviders::rawValue(account.provider);
        // The object name tells accounts apart: a raw value of "abc" gives "disconnectAbcButton"
        // for the default account and "disconnectAbcButton_work" for one with the key "work".
        QPushButton *button = linkButton(source->connectionTexts().disconnectButton,
                                         u"disconnect"_s + raw.left(1).toUpper() + raw.mid(1) + u"Button"_s +
                                             (account.isDefault() ? QString() : u'_' + account.key));
        // Captures the account's id and not the reference into the source, so the lambda does not
        // depend on that source still existing at the click.
        connect(button, &QPushButton::clicked, this,
                [this, id = AccountId::of(account)] { m_store.disconnectSource(id); });
        m_disconnect.append({AccountId::of(account), button});
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    column->addWidget(divider());

    m_notifications = new NotificationSettings(m_settings);
    m_notifications->setObjectName(u"notificationSettings"_s);
    column->addWidget(m_notifications);
    column->addWidget(divider());

    column->addWidget(heading(u"Soukromí a diagnostika"_s));
    // Created without text or a colour of its own, since both depend on the telemetry state and
    // are set in reflectState().
    m_telemetryStatus = Style::label({}, Style::caption(), {}, true);
    m_telemetryStatus->setObjectName(u"telemetryStatus"_s);
    column->addWidget(m_telemetryStatus);
    m_analytics = checkBox(u"Sdílet statistiky používání (Analytics)"_s, u"analyticsToggle"_s);
    connect(m_analytics, &QCheckBox::toggled, this, [this](bool on) { m_telemetry.setAnalyticsEnabled(on); });
    column->addWidget(m_analytics);
    m_crashes = checkBox(u"Odesílat hlášení pádů (Crashlytics)"_s, u"crashesToggle"_s);
    connect(m_crashes, &QCheckBox::toggled, this, [this](bool on) { m_telemetry.setCrashesEnabled(on); });
    column->addWidget(m_crashes);
    m_telemetryNote =
        note(u"Výchozně zapnuté, lze kdykoli vypnout. Dříve uložené vypnutí zůstává zachované. Google "
             u"zpracuje události a technické údaje pádů. Nepřidáváme tokeny, e-maily, prompty, historii ani "
             u"hodnoty kvót."_s);
    column->addWidget(m_telemetryNote);
    m_diagnostic = new QPushButton(u"Odeslat diagnostický test (bez pádu)"_s);
    m_diagnostic->setObjectName(u"diagnosticButton"_s);
    m_diagnostic->setFont(Style::font(12));
    m_diagnostic->setToolTip(
        u"Předá povolenou testovací událost nebo nefatální chybu SDK. Doručení ověř ve Firebase "
        u"konzoli."_s);
    connect(m_diagnostic, &QPushButton::clicked, this, [this] { m_telemetry.sendDiagnosticTest(); });
    column->addWidget(m_diagnostic, 0, Qt::AlignLeft);
    // The history block is left out altogether when the store has no history.
    if (HistoryStore *history = m_store.history())
        column->addWidget(new HistorySettings(*history));

    // Under a very large font a button gives way rather than widen the panel.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setMinimumWidth(1);

    // Has to come last: it touches nearly all the members assigned above, and they have no value
    // before that.
    reflectState();
}

// May be called any number of times, whenever a store or setting has changed elsewhere. It relies
// on the constructor having built the widgets and moves values only towards the controls.
void SettingsSection::reflectState()
{
    m_accounts->reflectState();
    for (const auto &[provider, box] : std::as_const(m_visibility)) {
        // Without the blocker a changed tick would emit toggled, which would call setVisible()
        // and, for a section turned on, start a fetch as well.
        const QSignalBlocker blocker(box);
        box->setChecked(m_store.isVisible(provider));
    }
    {
        // The braces end the blocker's life right after the tick is set, so the user's next click
        // is heard again.
        const QSignalBlocker blocker(m_launchAtLogin);
        m_launchAtLogin->setChecked(m_loginItem.isRequested());
    }
    m_loginStatus->setText(m_loginItem.statusMessage());
    m_loginError->setVisible(m_loginItem.errorMessage().has_value());
    m_loginErrorText->setText(m_loginItem.errorMessage().value_or(QString()));
    // The way to the autostart folder is offered only when there is something to do there: an
    // approval is pending or the last attempt left an error.
    m_openAutostart->setVisible(m_loginItem.needsApproval() || m_loginItem.errorMessage());

    // A stored value outside the four choices marks none of them.
    const int seconds = m_settings.value(u"refreshSeconds"_s, 60).toInt();
    if (m_interval) {
        // findData() gives -1 for a value such as 45, and an index of -1 leaves the box with
        // nothing selected.
        const QSignalBlocker blocker(m_interval);
        m_interval->setCurrentIndex(m_interval->findData(seconds));
    } else {
        // An exclusive group refuses to uncheck its checked button, so with 45 stored the old
        // choice would stay marked. Lifting the rule lets each button be set by itself; it is
        // restored afterwards so that clicks again leave one checked.
        m_intervalButtons->setExclusive(false);
        for (QAbstractButton *button : m_intervalButtons->buttons())
            button->setChecked(m_intervalButtons->id(button) == seconds);
        m_intervalButtons->setExclusive(true);
    }
    {
        const QSignalBlocker blocker(m_quietRefresh);
        m_quietRefresh->setChecked(m_store.isQuietRefresh());
    }
    {
        // With nothing stored yet the percentages count as on; the default here has to agree with
        // the one used wherever else the key is read.
        const QSignalBlocker blocker(m_menuPercentages);
        m_menuPercentages->setChecked(m_settings.value(u"showMenuPercentages"_s, true).toBool());
    }
    {
        const QSignalBlocker blocker(m_showPace);
        m_showPace->setChecked(m_settings.value(u"showPace"_s, true).toBool());
    }
    // Connections come and go while the buttons stay, so only their visibility changes.
    for (const auto &[account, button] : std::as_const(m_disconnect))
        button->setVisible(m_store.isConnected(account));

    // The colour below turns orange in just one case: a configuration exists, yet telemetry does
    // not report itself as configured.
    m_telemetryStatus->setText(m_telemetry.statusMessage());
    // A build without any telemetry configuration is no fault the user could mend.
    Style::setColor(m_telemetryStatus, m_telemetry.isConfigured() || !m_telemetry.hasConfiguration()
                                           ? Style::secondary()
                                           : Style::orange(Style::Surface::window));
    // The pairs tie each box to its stored choice. The choice is shown even while telemetry is not
    // configured, but the box is then disabled and cannot be changed.
    for (auto [box, on] : {std::pair{m_analytics, m_telemetry.analyticsEnabled()},
                           {m_crashes, m_telemetry.crashesEnabled()}}) {
        const QSignalBlocker blocker(box);
        box->setChecked(on);
        box->setEnabled(m_telemetry.isConfigured());
    }
    // A test needs at least one open channel, so with both boxes off the button is disabled even
    // when telemetry is configured.
    m_diagnostic->setEnabled(m_telemetry.isConfigured() &&
                             (m_telemetry.analyticsEnabled() || m_telemetry.crashesEnabled()));
    // A build that can send nothing has no choices to offer: its one line says so.
    const bool shipped = m_telemetry.hasConfiguration();
    // The casts give the braced list a single element type; the four pointers differ in class, and
    // the loop could not deduce one without them.
    for (QWidget *control : {static_cast<QWidget *>(m_analytics), static_cast<QWidget *>(m_crashes),
                             static_cast<QWidget *>(m_telemetryNote), static_cast<QWidget *>(m_diagnostic)})
        control->setVisible(shipped);
}
