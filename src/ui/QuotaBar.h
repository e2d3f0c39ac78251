// SPDX-License-Identifier: MIT
#pragma once

#include <QProgressBar>

#include <optional>

// The row's bar: a faint track, the remaining share in the level's colour and, when known, a thin
// vertical mark where the window would stand if it were used evenly.
class QuotaBar : public QProgressBar {
    Q_OBJECT

public:
    explicit QuotaBar(QWidget *parent = nullptr);

    void setColor(const QColor &color);
    // The planned remaining share, 0 to 100, or none.
    void setMark(std::optional<double> percent);
    std::optional<double> mark() const { return m_mark; }
    // Where the mark is drawn, in the bar's own coordinates.
    std::optional<int> markX() const;
    // A window that will not last: what it is short of the mark, drawn in `color` between the
    // filled share and the mark. None clears it.
    void setShortfall(std::optional<QColor> color);
    std::optional<QColor> shortfall() const { return m_shortfall; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    std::optional<double> m_mark;
    std::optional<QColor> m_shortfall;
};
