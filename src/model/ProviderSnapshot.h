// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaReading.h"

#include <QList>

// What is known about one provider. A failed refresh replaces only `error`, so old
// readings stay visible beside the failure text.
struct ProviderSnapshot {
    QList<QuotaReading> readings;
    std::optional<QDateTime> observedAt;
    std::optional<QString> error;
    std::optional<QString> detail;

    static ProviderSnapshot unavailable(const QString &message);

    friend bool operator==(const ProviderSnapshot &, const ProviderSnapshot &) = default;
};
