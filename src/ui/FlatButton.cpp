// SPDX-License-Identifier: MIT
#include "FlatButton.h"

#include <QKeyEvent>
#include <QPainter>

FlatButton::FlatButton(const QString &text, const QString &name, QWidget *parent) : QPushButton(text, parent)
{
    setObjectName(name);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

void FlatButton::setLink()
{
    m_link = true;
    QPalette links = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        links.setColor(group, QPalette::ButtonText, links.color(group, QPalette::Link));
    setPalette(links);
}

void FlatButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    if (m_link) {
        QFont underlined = font();
        underlined.setUnderline(true);
        setFont(underlined);
    }
}

void FlatButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    if (m_link) {
        QFont plain = font();
        plain.setUnderline(false);
        setFont(plain);
    }
}

void FlatButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    // As the style marks its own controls: while the window is used from the keyboard.
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    // Flat buttons and style-sheet links get no focus frame from the style; draw our own ring.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}

namespace {

// On the panel: propagated key presses of its children pass through here.
class KeyboardUse : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *panel = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show) {
            // The first focus is marked as the style marks one reached with Tab.
            panel->setAttribute(Qt::WA_KeyboardFocusChange);
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            auto *button = qobject_cast<QPushButton *>(panel->focusWidget());
            // Outside a dialog a push button takes only Space; Enter activates it too.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                key->modifiers() == Qt::NoModifier && button && button->isEnabled() && button->isVisible()) {
                button->animateClick();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void FlatButton::serveKeyboard(QWidget *panel)
{
    panel->installEventFilter(new KeyboardUse(panel));
}
