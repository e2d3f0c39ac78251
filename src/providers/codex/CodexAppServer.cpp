// SPDX-License-Identifier: MIT
#include "CodexAppServer.h"

#include "AsideWork.h"
#include "ChildProcess.h"
#include "CodexError.h"
#include "CodexParser.h"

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

DecodedLine decode(const QByteArray &line, std::optional<qint64> readId)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return {};
    DecodedLine decoded{document.object(), std::nullopt};
    if (readId && integerId(*decoded.message) == readId && !decoded.message->value("error"_L1).isObject())
        decoded.readings = CodexParser::parse(*decoded.message);
    return decoded;
}

} // namespace

CodexAppServer::CodexAppServer(const QString &executable, const QProcessEnvironment &environment,
                               QString accountFolder)
    : m_accountFolder(std::move(accountFolder))
{
    ChildProcess::prepare(m_process);
    m_process.setProgram(executable);
    // The plugins' start-up sync (a git ls-remote, or the service's plugin list) is of no use to a
    // reading of rate limits. Given as configuration, which a codex that does not know it ignores.
    m_process.setArguments(
        {u"app-server"_s, u"-c"_s, u"features.plugins=false"_s, u"--listen"_s, u"stdio://"_s});
    m_process.setProcessEnvironment(environment);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { fail(CodexError::timedOut()); });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A write to a child that closed its input is not an end: end of output or the deadline is.
        if (error == QProcess::FailedToStart)
            fail(PlatformError{m_process.errorString()});
    });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &CodexAppServer::readAvailable);
    const auto closed = [this] {
        readAvailable();
        handleChunk({});
    };
    connect(&m_process, &QProcess::readChannelFinished, this, closed);
    connect(&m_process, &QProcess::finished, this, closed);
}

void CodexAppServer::read(std::chrono::milliseconds timeout)
{
    if (m_ended) {
        Q_EMIT answered(std::unexpected(CodexError::connectionClosed()));
        return;
    }
    if (m_pendingId)
        return;
    m_pendingId = m_nextId++;
    m_deadline.setInterval(timeout);
    if (!m_started) {
        launch();
        return;
    }
    m_deadline.start();
    sendRead();
}

void CodexAppServer::launch()
{
    m_started = true;
    m_process.start(QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (m_ended)
        return;
    m_deadline.start();
    send(QJsonObject{
        {u"method"_s, u"initialize"_s},
        {u"id"_s, 1},
        {u"params"_s, QJsonObject{{u"clientInfo"_s, QJsonObject{{u"name"_s, u"quotaglass"_s},
                                                                {u"title"_s, u"Quotaglass"_s},
                                                                {u"version"_s, u"1.0.0"_s}}}}},
    });
}

void CodexAppServer::send(const QJsonObject &message)
{
    m_process.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

void CodexAppServer::sendRead()
{
    send(QJsonObject{{u"method"_s, u"account/rateLimits/read"_s}, {u"id"_s, *m_pendingId}});
}

void CodexAppServer::readAvailable()
{
    if (m_ended)
        return;
    const QByteArray chunk = m_process.readAllStandardOutput();
    if (!chunk.isEmpty())
        handleChunk(chunk);
}

void CodexAppServer::handleChunk(const QByteArray &chunk)
{
    if (m_ended)
        return;
    if (chunk.isEmpty()) {
        if (m_decoding)
            m_closedWhileDecoding = true;
        else
            fail(CodexError::connectionClosed());
        return;
    }
    if (!m_pending.append(chunk)) {
        fail(CodexError::invalidData());
        return;
    }
    takeLines();
}

void CodexAppServer::takeLines()
{
    while (!m_ended && !m_decoding) {
        const std::optional<QByteArray> line = m_pending.takeLine();
        if (!line)
            break;
        if (!AsideWork::isLarge(line->size())) {
            const DecodedLine decoded = decode(*line, m_pendingId);
            handleLine(decoded.message, decoded.readings);
            continue;
        }
        m_decoding = true;
        AsideWork::run(
            this, [line = *line, id = m_pendingId] { return decode(line, id); },
            [this](const DecodedLine &decoded) {
                m_decoding = false;
                handleLine(decoded.message, decoded.readings);
                takeLines();
                if (m_closedWhileDecoding && !m_decoding)
                    fail(CodexError::connectionClosed());
            });
    }
}

void CodexAppServer::handleLine(const std::optional<QJsonObject> &message,
                                const std::optional<ParseResult> &readings)
{
    if (message)
        handleMessage(*message, readings);
    else
        m_wroteUnreadable = true;
}

void CodexAppServer::handleMessage(const QJsonObject &message, const std::optional<ParseResult> &readings)
{
    if (m_ended)
        return;
    const std::optional<qint64> id = integerId(message);
    if (!id)
        return;

    const QJsonValue error = message.value("error"_L1);
    if (error.isObject()) {
        const QJsonValue text = error.toObject().value("message"_L1);
        CodexError error = CodexError::server(text.isString() ? text.toString() : u"Chyba odpovědi Codexu"_s);
        error.accountFolder = m_accountFolder;
        fail(error);
    } else if (*id == 1 && !m_didInitialize) {
        m_didInitialize = true;
        send(QJsonObject{{u"method"_s, u"initialized"_s}, {u"params"_s, QJsonObject()}});
        sendRead();
    } else if (m_pendingId && *id == *m_pendingId && readings) {
        if (*readings)
            answer(**readings);
        else
            answer(std::unexpected(readings->error()));
    }
}

void CodexAppServer::answer(const ReadingsResult &result)
{
    m_deadline.stop();
    m_pendingId.reset();
    if (!m_wroteUnreadable) {
        Q_EMIT answered(result);
        return;
    }
    m_ended = true;
    Q_EMIT answered(result);
    release();
}

void CodexAppServer::fail(const FetchError &error)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_pendingId) {
        m_pendingId.reset();
        Q_EMIT answered(std::unexpected(error));
    }
    release();
}

void CodexAppServer::end()
{
    fail(CodexError::connectionClosed());
}

void CodexAppServer::release()
{
    // After the answer: the release may delete us, and an answer delivered later needs us then.
    m_deadline.stop();
    m_process.closeReadChannel(QProcess::StandardOutput);
    m_process.closeWriteChannel();
    ChildProcess::stopAndRelease(m_process, this);
}
