// SPDX-License-Identifier: MIT
#include "CardHistory.h"

#include "QuotaRow.h"
#include "Sparkline.h"
#include "Style.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace CardHistory {

void attach(ProviderCard &card, const HistoryStore &history, QuotaProvider provider,
            const ProviderSnapshot &snapshot, const QDateTime &now, std::function<void()> openHistory)
{
    for (const QuotaReading &reading : snapshot.readings) {
        auto *row = card.findChild<QuotaRow *>(u"quotaRow_"_s + reading.id);
        if (!row)
            continue;
        if (Sparkline *line = Sparkline::forReading(reading, history.points(provider, reading.id),
                                                    snapshot.observedAt.value_or(now), now)) {
            line->setObjectName(u"rowSparkline"_s);
            row->addSparkline(line);
        }
    }
    auto *button = new QPushButton;
    button->setObjectName(u"historyButton"_s);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(u"Historie"_s);
    button->setIcon(Style::symbol(u"chart.xyaxis.line"_s, card.palette().color(QPalette::WindowText), 14));
    button->setFixedSize(22, 22);
    QObject::connect(button, &QPushButton::clicked, &card, std::move(openHistory));
    card.addHeaderButton(button);
}

} // namespace CardHistory
