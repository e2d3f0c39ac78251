// SPDX-License-Identifier: MIT
#pragma once

#include "QuotaSource.h"

#include <functional>
#include <optional>

// Codex: its own app-server, found where the settings or the search path say.
class CodexSource final : public QuotaSource {
public:
    struct Options {
        std::function<std::optional<QString>(QSettings &)> locate;
        std::function<QCoro::Task<ReadingsResult>(QString executable)> fetch;
        std::function<void()> rest = [] {};
    };
    // The real app-server, kept between fetches as CodexClient::keepServersFor says: the default
    // account's, or an added account's signed in to `folder` alone (with a sign-in hint naming it).
    static Options realOptions(const QString &folder = {});

    CodexSource(Account account, QSettings &settings, Options options = realOptions());

    QCoro::Task<Result<ProviderSnapshot>> fetch(Request request) override;
    void rest() override { m_options.rest(); }

private:
    QSettings &m_settings;
    Options m_options;
};
