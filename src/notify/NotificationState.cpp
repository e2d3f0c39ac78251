// SPDX-License-Identifier: MIT
#include "NotificationState.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// Keeps what has been told about each reading as compact JSON, so it survives a restart. Saving
// goes through toJson to an atomic write, loading through a size-limited read to fromJson. Times
// are stored as UTC text with milliseconds by a pair of helpers. Reading is lenient: unusable
// parts are dropped and the rest kept.
QJsonValue instant(const std::optional<QDateTime> &value)
{
    return value ? QJsonValue(value->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

std::optional<QDateTime> instant(const QJsonValue &value)
{
    // A missing key, a null or a value that is no string gives empty text here, which does not
    // parse and so ends as nothing.
    const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional(parsed.toUTC()) : std::nullopt;
}

} // namespace

QByteArray NotificationState::toJson() const
{
    QJsonObject entries;
    for (auto it = readings.cbegin(); it != readings.cend(); ++it) {
        QJsonArray levels;
        for (int level : it->firedLevels)
            levels.append(level);
        QJsonObject entry{{u"firedLevels"_s, levels},
                          {u"runsOutFired"_s, it->runsOutFired},
                          {u"awaitingBack"_s, it->awaitingBack},
                          {u"seenAt"_s, instant(it->seenAt)}};
        if (it->resetsAt)
            entry.insert(u"resetsAt"_s, instant(it->resetsAt));
        entries.insert(it.key(), entry);
    }
    return QJsonDocument(QJsonObject{{u"readings"_s, entries}}).toJson(QJsonDocument::Compact);
}

NotificationState NotificationState::fromJson(const QByteArray &json)
{
    NotificationState state;
    const QJsonObject entries = QJsonDocument::fromJson(json).object().value(u"readings"_s).toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const std::optional<QDateTime> seenAt = instant(entry.value(u"seenAt"_s));
        // NotificationRule::decide forgets entries by the age of seenAt. With an invalid time
        // secsTo returns 0, so the entry would not age out.
        if (!seenAt)
            continue;
        Reading reading;
        reading.seenAt = *seenAt;
        reading.resetsAt = instant(entry.value(u"resetsAt"_s));
        reading.runsOutFired = entry.value(u"runsOutFired"_s).toBool();
        reading.awaitingBack = entry.value(u"awaitingBack"_s).toBool();
        for (const QJsonValue level : entry.value(u"firedLevels"_s).toArray()) {
            const int value = level.toInt();
            // toInt gives 0 for anything but a whole number, which the range then rejects: [20,
            // 20, 0, "5"] loads as 20 alone.
            if (value >= 1 && value <= 99 && !reading.firedLevels.contains(value))
                reading.firedLevels.append(value);
        }
        state.readings.insert(it.key(), reading);
    }
    return state;
}

NotificationState NotificationState::load(const QString &path)
{
    const auto contents = FileOperations::readSmallFile(path, sizeLimit);
    // A failed read starts from an empty state, as text that is not JSON does; levels told before
    // can then be told again.
    if (!contents)
        return {};
    return fromJson(contents->bytes);
}

FileOperations::Outcome NotificationState::save(const QString &path) const
{
    // The folder has to exist before the write; if it cannot be made, that outcome is returned and
    // nothing is written.
    if (const auto made = FileOperations::makePrivatePath(QFileInfo(path).path()); !made)
        return made;
    return FileOperations::writeAtomically(path, toJson(), 0600);
}
