// SPDX-License-Identifier: MIT
#include "NotificationSettings.h"

#include "NotificationPreferences.h"
#include "Style.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Builds a group of check boxes and one text field over a QSettings object and writes each
// accepted change straight back to it. The constructor reads the stored preferences once to fill
// the controls, so a later change made elsewhere does not show here. The settings object is held
// by reference and must outlive the widget. Labels beside the boxes report their mouse events to
// eventFilter(), which passes a click on to the matching box. The warning that notifications
// cannot be shown starts hidden and follows setServiceAvailable().
NotificationSettings::NotificationSettings(QSettings &settings, QWidget *parent)
    : QWidget(parent), m_settings(settings)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(Style::label(u"Upozornění"_s, Style::font(13, QFont::Bold)));
    m_unavailable = Style::label(u"Upozornění teď nelze zobrazit: pracovní prostředí je nepřijímá."_s,
                                 Style::caption(), Style::secondary(), true);
    m_unavailable->setObjectName(u"notificationServiceUnavailable"_s);
    m_unavailable->hide();
    column->addWidget(m_unavailable);

    const NotificationPreferences preferences = NotificationPreferences::read(m_settings);
    // The box and a wrapping label beside it: a check box's own text never wraps, and these are
    // longer than the panel is wide.
    const auto toggle = [this, column](const QString &text, const QString &name, QLatin1StringView key,
                                       bool checked) {
        auto *box = new QCheckBox;
        box->setObjectName(name);
        box->setAccessibleName(text);
        // Set before the connection below, so filling in the stored state writes nothing back to
        // the settings.
        box->setChecked(checked);
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) { m_settings.setValue(key, on); });
        auto *label = Style::label(text, font(), {}, true);
        label->setObjectName(name + u"Label"_s);
        label->installEventFilter(this);
        // This map is how eventFilter() finds the box that belongs to a clicked label.
        m_labelled.insert(label, box);
        auto *row = new QHBoxLayout;
        row->setSpacing(style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
        row->addWidget(box, 0, Qt::AlignTop);
        row->addWidget(label, 1);
        column->addLayout(row);
    };
    toggle(u"Upozornit, když limit dochází"_s, u"notifyLowToggle"_s, NotificationPreferences::lowKey,
           preferences.low);

    auto *levelsRow = new QHBoxLayout;
    levelsRow->addWidget(Style::label(u"Hranice v %"_s, Style::caption(), Style::secondary()));
    m_levels = new QLineEdit(
        m_settings
            .value(NotificationPreferences::levelsKey, QString(NotificationPreferences::defaultLevelsText))
            .toString());
    m_levels->setObjectName(u"notifyLevelsField"_s);
    m_levels->setFixedWidth(95);
    // textEdited fires for the user's typing only, not for text set by code.
    connect(m_levels, &QLineEdit::textEdited, this, [this](const QString &text) {
        const bool valid = NotificationPreferences::parseLevels(text).has_value();
        if (valid)
            m_settings.setValue(NotificationPreferences::levelsKey, text);
        // The normal colour comes from the group's palette, not the field's own, which may already
        // carry the red.
        Style::setColor(m_levels, valid ? palette().color(QPalette::Text) : Style::red());
    });
    // The stored text may itself fail to parse, and the handler above has not run yet, so the
    // first colour is chosen here. The stored value is left as it is.
    if (!NotificationPreferences::parseLevels(m_levels->text()))
        Style::setColor(m_levels, Style::red());
    levelsRow->addStretch();
    levelsRow->addWidget(m_levels);
    column->addLayout(levelsRow);

    toggle(u"Upozornit, když limit při současném tempu nevydrží do obnovení"_s, u"notifyRunsOutToggle"_s,
           NotificationPreferences::runsOutKey, preferences.runsOut);
    toggle(u"Upozornit, když je limit znovu k dispozici"_s, u"notifyBackToggle"_s,
           NotificationPreferences::backKey, preferences.back);
}

bool NotificationSettings::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the text toggles the box, as it does on a check box's own text.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // The cast gives null for anything but a label, and the lookup gives null for an unknown
        // one, so other widgets fall through. click() emits toggled, so the new state is stored by
        // the same path as a click on the box.
        if (QCheckBox *box = m_labelled.value(qobject_cast<QLabel *>(watched)))
            box->click();
    }
    return QWidget::eventFilter(watched, event);
}

void NotificationSettings::setServiceAvailable(bool available)
{
    m_unavailable->setVisible(!available);
}
