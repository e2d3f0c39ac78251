// SPDX-License-Identifier: MIT
#include "CodexRateLimitRequest.h"

#include "AsideWork.h"
#include "ChildProcess.h"
#include "CodexError.h"
#include "CodexParser.h"
#include "ExecutableLocator.h"

#include <QJsonDocument>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// An "id" counts only as a JSON integer; booleans and fractions do not.
std::optional<qint64> integerId(const QJsonObject &message)
{
    const QJsonValue id = message.value("id"_L1);
    if (!id.isDouble())
        return std::nullopt;
    const double value = id.toDouble();
    if (value != std::trunc(value) || std::fabs(value) > 9.0e15)
        return std::nullopt;
    return qint64(value);
}

struct DecodedLine {
    std::optional<QJsonObject> message;
    // Parsed beside the decoding for the rate-limit reply, which is the one that can be large.
    std::optional<ParseResult> readings;
};

DecodedLine decode(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return {};
    DecodedLine decoded{document.object(), std::nullopt};
    if (integerId(*decoded.message) == 2 && !decoded.message->value("error"_L1).isObject())
        decoded.readings = CodexParser::parse(*decoded.message);
    return decoded;
}

} // namespace

CodexRateLimitRequest::CodexRateLimitRequest(const QString &executable, std::chrono::milliseconds timeout,
                                             const QProcessEnvironment &environment, QString accountFolder)
    : ChildRequest(timeout), m_accountFolder(std::move(accountFolder))
{
    m_process.setProgram(executable);
    // The plugins' start-up sync (a git ls-remote, or the service's plugin list) is of no use to a
    // reading of rate limits. Given as configuration, which a codex that does not know it ignores.
    m_process.setArguments(
        {u"app-server"_s, u"-c"_s, u"features.plugins=false"_s, u"--listen"_s, u"stdio://"_s});
    m_process.setProcessEnvironment(environment);
    m_process.setStandardErrorFile(QProcess::nullDevice());

    connect(&m_process, &QProcess::readyReadStandardOutput, this, &CodexRateLimitRequest::readAvailable);
    connect(&m_process, &QProcess::readChannelFinished, this, [this] {
        readAvailable();
        handleChunk({});
    });
    connect(&m_process, &QProcess::finished, this, [this] {
        readAvailable();
        handleChunk({});
    });
}

void CodexRateLimitRequest::timedOut()
{
    finish(std::unexpected(CodexError::timedOut()));
}

void CodexRateLimitRequest::failedToStart()
{
    finish(std::unexpected(PlatformError{m_process.errorString()}));
}

void CodexRateLimitRequest::start()
{
    if (!launch(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return;
    send(QJsonObject{
        {u"method"_s, u"initialize"_s},
        {u"id"_s, 1},
        {u"params"_s, QJsonObject{{u"clientInfo"_s, QJsonObject{{u"name"_s, u"quotaglass"_s},
                                                                {u"title"_s, u"Quotaglass"_s},
                                                                {u"version"_s, u"1.0.0"_s}}}}},
    });
}

void CodexRateLimitRequest::send(const QJsonObject &message)
{
    m_process.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

void CodexRateLimitRequest::readAvailable()
{
    if (isFinished())
        return;
    const QByteArray chunk = m_process.readAllStandardOutput();
    if (!chunk.isEmpty())
        handleChunk(chunk);
}

void CodexRateLimitRequest::handleChunk(const QByteArray &chunk)
{
    if (isFinished())
        return;
    if (chunk.isEmpty()) {
        if (m_decoding)
            m_closedWhileDecoding = true;
        else
            finish(std::unexpected(CodexError::connectionClosed()));
        return;
    }
    if (!m_pending.append(chunk)) {
        finish(std::unexpected(CodexError::invalidData()));
        return;
    }
    takeLines();
}

void CodexRateLimitRequest::takeLines()
{
    while (!isFinished() && !m_decoding) {
        const std::optional<QByteArray> line = m_pending.takeLine();
        if (!line)
            break;
        if (!AsideWork::isLarge(line->size())) {
            const DecodedLine decoded = decode(*line);
            if (decoded.message)
                handleMessage(*decoded.message, decoded.readings);
            continue;
        }
        m_decoding = true;
        AsideWork::run(
            this, [line = *line] { return decode(line); },
            [this](const DecodedLine &decoded) {
                m_decoding = false;
                if (decoded.message)
                    handleMessage(*decoded.message, decoded.readings);
                takeLines();
                if (m_closedWhileDecoding && !m_decoding)
                    finish(std::unexpected(CodexError::connectionClosed()));
            });
    }
}

void CodexRateLimitRequest::handleMessage(const QJsonObject &message,
                                          const std::optional<ParseResult> &readings)
{
    if (isFinished())
        return;
    const std::optional<qint64> id = integerId(message);
    if (!id)
        return;

    const QJsonValue error = message.value("error"_L1);
    if (error.isObject()) {
        const QJsonValue text = error.toObject().value("message"_L1);
        CodexError error = CodexError::server(text.isString() ? text.toString() : u"Chyba odpovědi Codexu"_s);
        error.accountFolder = m_accountFolder;
        finish(std::unexpected(error));
    } else if (*id == 1 && !m_didInitialize) {
        m_didInitialize = true;
        send(QJsonObject{{u"method"_s, u"initialized"_s}, {u"params"_s, QJsonObject()}});
        send(QJsonObject{{u"method"_s, u"account/rateLimits/read"_s}, {u"id"_s, 2}});
    } else if (*id == 2 && readings) {
        if (*readings)
            finish(**readings);
        else
            finish(std::unexpected(readings->error()));
    }
}

void CodexRateLimitRequest::finish(const ReadingsResult &result)
{
    finishWith([&] { Q_EMIT completed(result); });
}
