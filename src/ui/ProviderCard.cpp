// SPDX-License-Identifier: MIT
#include "ProviderCard.h"

#include "QuotaRow.h"
#include "Style.h"
#include "TimeText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLabel *icon(const QString &symbol, const QColor &color, int size)
{
    auto *label = new QLabel;
    label->setPixmap(Style::symbol(symbol, color, size));
    return label;
}

} // namespace

ProviderCard::Face ProviderCard::face(QuotaProvider provider)
{
    switch (provider) {
    case QuotaProvider::codex:
        return {u"chevron.left.forwardslash.chevron.right"_s, u"OpenAI Codex"_s,
                u"Přihlášení přes ChatGPT"_s};
    case QuotaProvider::antigravity:
        return {u"sparkles"_s, u"Antigravity CLI"_s, u"Údaje z běžícího Antigravity CLI"_s};
    case QuotaProvider::claude:
        return {u"brain"_s, u"Claude"_s, u"Kvóty účtu přes přihlášení Claude Code"_s};
    case QuotaProvider::gemini:
        return {u"sparkles"_s, u"Google Gemini CLI"_s, u"Kvóty CLI · ne webového Gemini ani IDE"_s};
    }
    Q_UNREACHABLE();
    return {};
}

bool ProviderCard::isStale(const QDateTime &observedAt, const QDateTime &now)
{
    return observedAt.msecsTo(now) > 600'000;
}

ProviderCard::ProviderCard(const Face &face, const ProviderSnapshot &snapshot, const QDateTime &now,
                           QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto *header = m_header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel *symbol = icon(face.symbol, palette().color(QPalette::WindowText), 15);
    symbol->setFixedWidth(25);
    symbol->setAlignment(Qt::AlignCenter);
    header->addWidget(symbol);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel *title = Style::label(face.title, Style::font(13, QFont::DemiBold));
    title->setObjectName(u"cardTitle"_s);
    names->addWidget(title);
    QLabel *subtitle = Style::label(face.subtitle, Style::font(10), Style::secondary(), true);
    subtitle->setObjectName(u"cardSubtitle"_s);
    names->addWidget(subtitle);
    header->addLayout(names, 1);
    if (snapshot.detail) {
        QLabel *detail = Style::label(*snapshot.detail, Style::font(10), Style::secondary());
        detail->setObjectName(u"cardDetail"_s);
        header->addWidget(detail, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    column->addLayout(header);

    if (!snapshot.readings.isEmpty()) {
        for (const QuotaReading &reading : snapshot.readings)
            column->addWidget(new QuotaRow(reading));
    } else if (!snapshot.error) {
        QLabel *waiting =
            Style::label(u"Čekám na první aktualizaci…"_s, Style::caption(), Style::secondary());
        waiting->setObjectName(u"cardWaiting"_s);
        column->addWidget(waiting);
    }

    if (snapshot.error) {
        auto *line = new QHBoxLayout;
        line->setSpacing(4);
        line->addWidget(icon(u"exclamationmark.circle"_s, Style::orange(), 11), 0, Qt::AlignTop);
        QLabel *text = Style::label(*snapshot.error, Style::caption(), Style::orange(), true);
        text->setObjectName(u"cardError"_s);
        line->addWidget(text, 1);
        column->addLayout(line);
    }

    if (snapshot.observedAt) {
        auto *line = new QHBoxLayout;
        line->setSpacing(4);
        line->addWidget(icon(u"clock"_s, Style::secondary(), 10));
        QLabel *observed = Style::label(u"Poslední údaj: "_s + TimeText::timeOfDay(*snapshot.observedAt) +
                                            u", "_s + TimeText::ago(snapshot.observedAt->secsTo(now)),
                                        Style::font(10), Style::secondary());
        observed->setObjectName(u"cardObserved"_s);
        line->addWidget(observed);
        if (isStale(*snapshot.observedAt, now)) {
            QLabel *stale = Style::label(u"· starší data"_s, Style::font(10), Style::orange());
            stale->setObjectName(u"cardStale"_s);
            line->addWidget(stale);
        }
        line->addStretch();
        column->addLayout(line);
    }
}

void ProviderCard::addHeaderButton(QWidget *button)
{
    m_header->addWidget(button, 0, Qt::AlignRight | Qt::AlignTop);
}

void ProviderCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.09f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, fill);
}
