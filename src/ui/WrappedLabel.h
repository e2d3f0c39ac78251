// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QLabel>

#include <optional>

// A label that wraps onto as many lines as its text needs and breaks a word wider than the line
// (a long path or address) instead of widening its parent.
class WrappedLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappedLabel(const QString &text = {}, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSizeF layoutSize(qreal width) const;
    bool cacheValid() const;

    mutable QString m_cachedText;
    mutable QFont m_cachedFont;
    mutable QHash<int, int> m_heights; // by inner width
    mutable std::optional<int> m_naturalWidth;
};
