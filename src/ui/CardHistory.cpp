// SPDX-License-Identifier: MIT
#include "CardHistory.h"

#include "FlatButton.h"
#include "QuotaRow.h"
#include "Sparkline.h"
#include "Style.h"

using namespace Qt::StringLiterals;

namespace CardHistory {

// Gives a provider card its history button and keeps the sparklines in its quota rows in step with
// the stored points. The button is added once, when the card is made, while updateSparklines can
// run at every render. It finds a row's earlier sparkline by type and reuses it, so repeated calls
// never stack a second one.
void addButton(ProviderCard &card, std::function<void()> openHistory)
{
    auto *button = new FlatButton({}, u"historyButton"_s);
    button->setToolTip(u"Historie"_s);
    button->setAccessibleName(button->toolTip());
    button->setIcon(
        Style::symbol(u"chart.xyaxis.line"_s, card.palette().color(QPalette::WindowText), Style::grown(14)));
    button->setIconSize(QSize(Style::grown(14), Style::grown(14)));
    button->setFixedSize(Style::grown(22), Style::grown(22));
    QObject::connect(button, &QPushButton::clicked, &card, std::move(openHistory));
    card.addHeaderButton(button);
}

void updateSparklines(ProviderCard &card, const HistoryStore &history, QuotaProvider provider,
                      const QString &account, const ProviderSnapshot &snapshot, const QDateTime &now)
{
    for (QuotaRow *row : card.findChildren<QuotaRow *>()) {
        const QuotaReading &reading = row->reading();
        std::optional<Sparkline::Series> series = Sparkline::series(
            reading, history.points(provider, reading.id, account), snapshot.observedAt.value_or(now), now);
        auto *line = row->findChild<Sparkline *>();
        if (!series) {
            // Deleting null does nothing, so a row that never had a line passes here as well.
            delete line;
            continue;
        }
        if (!line) {
            line = new Sparkline;
            line->setObjectName(u"rowSparkline"_s);
            row->addSparkline(line);
            // The row may already be on screen, where a newly added child stays hidden until
            // shown.
            line->show();
        }
        line->setSeries(std::move(*series));
    }
}

} // namespace CardHistory
