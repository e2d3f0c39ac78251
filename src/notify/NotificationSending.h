// SPDX-License-Identifier: MIT
#pragma once

#include "Notification.h"

#include <QList>
#include <QObject>

#include <optional>

// The desktop's notifications, behind which the rule of when to notify stays the same.
class NotificationSending : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Asks whether notifications can be shown; `availabilityChanged` carries the answer.
    virtual void checkAvailability() = 0;
    // Nothing until the first answer.
    virtual std::optional<bool> isAvailable() const = 0;
    // Shown in order; nothing is sent, and nothing fails, where they cannot be shown.
    virtual void send(const QList<Notification> &notifications) = 0;

Q_SIGNALS:
    void availabilityChanged(bool available);
    // The user chose our "default" action on one of our notifications.
    void openRequested();
};
