// SPDX-License-Identifier: MIT
// The Antigravity CLI settings merge: install and removal on arbitrary settings bytes.
#include "AntigravityBridge.h"
#include "FuzzSupport.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray existing = bytes(data, size);
    const QJsonDocument original = QJsonDocument::fromJson(existing);

    if (const auto removed = AntigravityBridge::settingsWithoutEntry(existing)) {
        // Removal touches "statusLine" only.
        QJsonObject others = original.object();
        others.remove(QStringLiteral("statusLine"));
        QJsonObject after = *removed;
        after.remove(QStringLiteral("statusLine"));
        FUZZ_ASSERT(after == others);
    }

    const auto installed = AntigravityBridge::settingsWithEntry(&existing);
    if (!installed) {
        FUZZ_ASSERT(installed.error() == BridgeError::invalidSettings ||
                    installed.error() == BridgeError::existingHook);
        FUZZ_ASSERT(installed.error() != BridgeError::invalidSettings || !original.isObject());
        return 0;
    }
    FUZZ_ASSERT(original.isObject());
    QJsonObject others = original.object();
    others.remove(QStringLiteral("statusLine"));
    QJsonObject after = *installed;
    after.remove(QStringLiteral("statusLine"));
    FUZZ_ASSERT(after == others);

    // What install writes reads back as connected, and removing it again leaves the others.
    const QByteArray written = QJsonDocument(*installed).toJson(QJsonDocument::Indented);
    const auto removed = AntigravityBridge::settingsWithoutEntry(written);
    FUZZ_ASSERT(removed.has_value());
    FUZZ_ASSERT(!removed->contains(QStringLiteral("statusLine")));
    return 0;
}
