// SPDX-License-Identifier: MIT
#pragma once

#include "HistoryStore.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

// The history's lines in the privacy settings: where it stays, emptying it, and why it is not written.
class HistorySettings : public QWidget {
    Q_OBJECT

public:
    explicit HistorySettings(HistoryStore &history, QWidget *parent = nullptr);

private:
    void reflectState();

    HistoryStore &m_history;
    QLabel *m_status;
    QPushButton *m_clear;
};
