// SPDX-License-Identifier: MIT
#pragma once

#include "ProviderSnapshot.h"
#include "QuotaProvider.h"

#include <QDateTime>
#include <QWidget>

// Everything known about one provider: header, quota rows, the last error and how old the data is.
class ProviderCard : public QWidget {
    Q_OBJECT

public:
    struct Face {
        QString symbol;
        QString title;
        QString subtitle;
    };
    static Face face(QuotaProvider provider);

    // `now` is when the card is drawn; data older than ten minutes is marked.
    ProviderCard(const Face &face, const ProviderSnapshot &snapshot, const QDateTime &now,
                 QWidget *parent = nullptr);

    static bool isStale(const QDateTime &observedAt, const QDateTime &now);

    // A small button at the right end of the header.
    void addHeaderButton(QWidget *button);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class QHBoxLayout *m_header;
};
