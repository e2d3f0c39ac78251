// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaSource.h"

#include <functional>
#include <optional>

// Gemini: our helper run by the node beside the gemini installation the settings or the search path name.
class GeminiSource final : public QuotaSource {
public:
    struct Options {
        std::function<std::optional<QString>(QSettings &)> locate;
        std::function<QCoro::Task<ReadingsResult>(QString executable)> fetch;
    };
    static Options realOptions();

    GeminiSource(Account account, QSettings &settings, Options options = realOptions());

    QCoro::Task<Result<ProviderSnapshot>> fetch(Request request) override;

private:
    QSettings &m_settings;
    Options m_options;
};
