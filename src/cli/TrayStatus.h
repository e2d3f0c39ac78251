// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QJsonObject>

#include <chrono>
#include <optional>

// The running tray application's status document, read over the session bus. Nothing is started
// for it: no D-Bus activation, no child, no request.
namespace TrayStatus {

inline constexpr std::chrono::milliseconds answerTime{300};

// The GetStatus call, without D-Bus activation.
QDBusMessage request();
// Whether `sender` (a unique name) belongs to our own user; only their documents are believed.
bool isOurUser(const QDBusConnection &bus, const QString &sender, std::chrono::milliseconds bound);
// The document of a GetStatus reply or a StatusChanged signal: a JSON object, else nothing.
std::optional<QJsonObject> documentOf(const QDBusMessage &message);

struct Answer {
    QString sender; // the tray's unique name on the bus
    QJsonObject document;
};

// The tray's document, or nothing when no tray of our user answers within `bound`.
std::optional<Answer> read(const QDBusConnection &bus, std::chrono::milliseconds bound = answerTime);
// The same for the answer to a call made without waiting.
std::optional<Answer> answerOf(const QDBusConnection &bus, const QDBusMessage &reply,
                               std::chrono::milliseconds bound = answerTime);

} // namespace TrayStatus
