// SPDX-License-Identifier: MIT
#include "ClaudeClient.h"

#include "AsideWork.h"
#include "ClaudeParser.h"
#include "QuotaParser.h"

#include <QCoroFuture>
#include <QJsonDocument>
#include <QtConcurrent>

#include <cmath>

using namespace Qt::StringLiterals;

// Gets the Claude usage windows in one coroutine: back-off check, credentials loaded on a pool
// thread, expiry check, request, then the status and body turned into readings or an error. The
// order matters, since a call made during the back-off ends before any credentials are loaded or
// anything is sent. A 429 answer sets the instant that later calls are checked against. The
// coroutine uses members after it resumes, so the client must outlive a running fetch.
ClaudeClient::ClaudeClient(QObject *parent) : ClaudeClient(Options{}, parent) {}

ClaudeClient::ClaudeClient(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
}

double ClaudeClient::retryAfterSeconds(const std::optional<QByteArray> &header)
{
    constexpr double fallback = 60;
    if (!header)
        return fallback;
    const std::optional<double> seconds = QuotaParser::doubleValue(QString::fromLatin1(*header));
    // A header that yields no finite number waits the same 60 seconds as a missing one.
    if (!seconds || !std::isfinite(*seconds))
        return fallback;
    // A value of 5 becomes 30, 120 stays 120 and 3600 becomes 900. NaN has to be gone by here,
    // because std::clamp cannot bound it.
    return std::clamp(*seconds, 30.0, 900.0);
}

std::optional<QUrl> ClaudeClient::apiBaseUrl()
{
    const QString configured = qEnvironmentVariable("QUOTAGLASS_CLAUDE_API_BASE_URL");
    if (configured.isEmpty())
        return QUrl(u"https://api.anthropic.com"_s);
    QUrl url(configured, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    if (url.scheme() == u"https")
        return url;
    if (url.scheme() != u"http")
        return std::nullopt;
    // Plain http stays on this machine: the resolver (a hosts file) could send "localhost" anywhere.
    if (url.host() == u"localhost")
        url.setHost(u"127.0.0.1"_s);
    if (!HttpsGet::isLoopbackAddress(url.host()))
        return std::nullopt;
    return url;
}

QCoro::Task<ReadingsResult> ClaudeClient::fetch(bool allowKeychainPrompt)
{
    if (m_options.clock->now() < m_nextAllowedFetch)
        co_return std::unexpected(ClaudeClientError::rateLimited);

    const CredentialLoader loader = m_options.credentialLoader;
    // WORKAROUND: GCC 12 destroys a temporary of a co_await expression twice; a loader that holds
    // anything (an added account's folder) would be freed twice, so the future is made beforehand.
    QFuture<ClaudeCredentials::Result> loading =
        QtConcurrent::run([loader, allowKeychainPrompt] { return loader(allowKeychainPrompt); });
    const ClaudeCredentials::Result credentials = co_await loading;
    if (!credentials)
        co_return std::unexpected(credentials.error());
    if (credentials->expiresAt && m_options.clock->now() >= *credentials->expiresAt)
        co_return std::unexpected(ClaudeClientError::signInRequired);

    const std::optional<QUrl> base = apiBaseUrl();
    if (!base)
        co_return std::unexpected(ClaudeClientError::unavailable);
    QUrl url = *base;
    url.setPath(url.path().chopped(url.path().endsWith(u'/') ? 1 : 0) + u"/api/oauth/usage"_s);
    url.setQuery(QString());

    HttpsGet::Request request{
        .url = url,
        .headers = {{"Authorization", "Bearer " + credentials->accessToken.toLatin1()},
                    {"anthropic-beta", "oauth-2025-04-20"},
                    {"Accept", "application/json"},
                    {"User-Agent", "Quotaglass/1.2.0"}},
        .transferTimeout = m_options.requestTimeout,
        .overallTimeout = m_options.overallTimeout,
        .maxBody = maxBody,
        .extraCaCertificates = m_options.extraCaCertificates,
    };
    // WORKAROUND: as above, the task is made before it is awaited, and one co_await stands alone.
    QCoro::Task<HttpsGet::Answer> exchange = HttpsChild::get(m_options.helper, std::move(request));
    const HttpsGet::Answer answer = co_await exchange;
    switch (answer.failure) {
    case HttpsGet::Failure::none:
        break;
    case HttpsGet::Failure::connection:
        co_return std::unexpected(ClaudeClientError::connectionFailed);
    case HttpsGet::Failure::oversized:
        co_return std::unexpected(ClaudeClientError::invalidResponse);
    case HttpsGet::Failure::helper:
        co_return std::unexpected(ClaudeClientError::unavailable);
    }
    switch (answer.status) {
    case 200:
        break;
    case 401:
        co_return std::unexpected(ClaudeClientError::signInRequired);
    case 403:
        co_return std::unexpected(ClaudeClientError::accessDenied);
    case 429:
        m_nextAllowedFetch =
            m_options.clock->now().addMSecs(qint64(std::ceil(retryAfterSeconds(answer.retryAfter) * 1000.0)));
        co_return std::unexpected(ClaudeClientError::rateLimited);
    default:
        co_return std::unexpected(ClaudeClientError::unavailable);
    }
    const auto interpret = [](const QByteArray &body) -> ReadingsResult {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (!document.isObject())
            return std::unexpected(ClaudeClientError::invalidResponse);
        const ParseResult readings = ClaudeParser::parse(document.object());
        if (!readings)
            return std::unexpected(readings.error());
        return *readings;
    };
    if (!AsideWork::isLarge(answer.body.size()))
        co_return interpret(answer.body);
    co_return co_await QtConcurrent::run(interpret, answer.body);
}
