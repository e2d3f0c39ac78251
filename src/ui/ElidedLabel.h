// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

#include <functional>

// A one-line label that shortens its text with an ellipsis where it does not fit, instead of
// widening its parent; the whole text is its tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    // Text after the last `separator` ("Codex · 5 h" keeps " · 5 h") is never cut; the part before
    // it gives way.
    void setKeptSuffix(const QString &separator) { m_separator = separator; }
    // Labels whose shortened text must read differently from this one's; where two would read the
    // same, this one is shortened in the middle instead.
    using Peers = std::function<QList<const ElidedLabel *>()>;
    void setPeers(Peers peers) { m_peers = std::move(peers); }

    bool isElided() const;
    // What is drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int fullWidth() const;
    QString elided(int width, Qt::TextElideMode mode) const;

    QString m_separator;
    Peers m_peers;
};
