// SPDX-License-Identifier: MIT
#include "HistorySettings.h"

#include "Style.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Shows what the history store reports and offers to empty it. The button only calls the store;
// the widgets follow through its `changed` signal, which runs `reflectState()`. The constructor
// calls that once itself, since no signal announces the state already there.
HistorySettings::HistorySettings(HistoryStore &history, QWidget *parent) : QWidget(parent), m_history(history)
{
    setObjectName(u"historySettings"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel *local =
        Style::label(u"Historie zůstává jen v tomto počítači."_s, Style::caption(), Style::secondary(), true);
    local->setObjectName(u"historyLocalNote"_s);
    column->addWidget(local);
    m_status = Style::label({}, Style::caption(), Style::orange(), true);
    m_status->setObjectName(u"historyStatus"_s);
    column->addWidget(m_status);
    m_clear = new QPushButton(u"Smazat historii"_s);
    m_clear->setObjectName(u"clearHistoryButton"_s);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_history.clear(); });
    column->addWidget(m_clear, 0, Qt::AlignLeft);
    connect(&m_history, &HistoryStore::changed, this, &HistorySettings::reflectState);
    reflectState();
}

void HistorySettings::reflectState()
{
    const std::optional<QString> status = m_history.statusText();
    m_status->setVisible(status.has_value());
    m_status->setText(status.value_or(QString()));
    // Only the `newerVersion` state blocks clearing; a status text alone does not, so both can be
    // shown with the button still usable.
    m_clear->setEnabled(m_history.state() != HistoryStore::State::newerVersion);
}
