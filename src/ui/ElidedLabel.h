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
    // The end of the text that is never cut while the rest still shows a few letters ("… · Práce").
    void setKeptTail(const QString &tail)
    {
        m_tail = tail;
        update();
    }
    // The labels of a card's other reading names: this one is cut by the rows' rule, so that the
    // names still read apart from theirs.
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
    QString m_tail;
    Peers m_peers;
};
