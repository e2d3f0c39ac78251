// SPDX-License-Identifier: MIT
#pragma once

#include "Pace.h"
#include "QuotaReading.h"

#include <QDateTime>
#include <QWidget>

class ElidedLabel;
class QLabel;
class QuotaBar;

// One reading in three lines: name and remaining value, a bar in the level's colour, the reset with
// the sparkline beside it; a fourth only for an amount. Denser where many cards share the panel: the
// bar beside the name, then the reset there too, in the tooltip. The same row shows the next
// refresh's reading of its window in place.
class QuotaRow : public QWidget {
    Q_OBJECT

public:
    // How tightly the panel packs its cards; a card at `lowest` shows its lowest reading alone.
    enum class Density { regular, compact, tight, lowest };

    // The reset is read against `now` until setPace gives the next one.
    QuotaRow(const QuotaReading &reading, const QDateTime &now, QWidget *parent = nullptr);

    const QuotaReading &reading() const { return m_reading; }
    void setReading(const QuotaReading &reading);
    // Whether the window lasts until its reset, as of `now`: a mark on the bar, the shortfall before
    // it coloured where it does not, and the words in the tooltip; none without a pace. The reset is
    // read against `now` too.
    void setPace(const std::optional<Pace> &pace, const QDateTime &now);
    // Old values under an error: drawn in the secondary colour, not in the level's.
    void setMuted(bool muted);
    // At the right of the reset line.
    void addSparkline(QWidget *sparkline);
    void setDensity(Density density);

private:
    void apply();
    void applyReset();
    void applyToolTip();
    // Whether the reset and the amount have lines of their own.
    bool roomy() const { return m_density == Density::regular || m_density == Density::compact; }

    QuotaReading m_reading;
    QDateTime m_now;
    bool m_muted = false;
    Density m_density = Density::regular;
    QString m_paceText;
    ElidedLabel *m_name;
    QLabel *m_value;
    QuotaBar *m_bar;
    QLabel *m_amount;
    ElidedLabel *m_reset;
    class QHBoxLayout *m_titleLine;
    class QHBoxLayout *m_resetLine;
    QWidget *m_resetBox;
};
