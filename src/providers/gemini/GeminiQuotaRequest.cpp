// SPDX-License-Identifier: MIT
#include "GeminiQuotaRequest.h"

#include "AsideWork.h"
#include "ExecutableLocator.h"
#include "GeminiError.h"
#include "GeminiParser.h"

#include <QDir>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

GeminiQuotaRequest::GeminiQuotaRequest(const QString &executable, const QString &node, const QString &helper,
                                       std::chrono::milliseconds timeout,
                                       const QProcessEnvironment &environment)
    : ChildRequest(timeout)
{
    m_process.setProgram(node);
    m_process.setArguments({helper, executable});
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(QDir::homePath());
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());

    connect(&m_process, &QProcess::readyReadStandardOutput, this, &GeminiQuotaRequest::readAvailable);
    connect(&m_process, &QProcess::readChannelFinished, this, [this] {
        readAvailable();
        m_outputClosed = true;
        completeIfReady();
    });
    connect(&m_process, &QProcess::finished, this, [this] {
        // QProcess drains and closes the output when the child exits, so the exit ends the output too.
        readAvailable();
        m_outputClosed = true;
        m_processExited = true;
        completeIfReady();
    });
}

void GeminiQuotaRequest::timedOut()
{
    finish(std::unexpected(GeminiError::timedOut));
}

void GeminiQuotaRequest::failedToStart()
{
    finish(std::unexpected(GeminiError::launchFailed));
}

void GeminiQuotaRequest::start()
{
    launch(QIODevice::ReadOnly);
}

void GeminiQuotaRequest::readAvailable()
{
    if (isFinished())
        return;
    m_data += m_process.readAllStandardOutput();
    if (m_data.size() > maxOutput)
        finish(std::unexpected(GeminiError::invalidData));
}

void GeminiQuotaRequest::completeIfReady()
{
    if (isFinished() || m_interpreting || !m_processExited || !m_outputClosed)
        return;
    const int exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    if (!AsideWork::isLarge(m_data.size())) {
        finish(interpret(exitCode, m_data));
        return;
    }
    m_interpreting = true;
    AsideWork::run(
        this, [exitCode, data = m_data] { return interpret(exitCode, data); },
        [this](const ReadingsResult &result) { finish(result); });
}

ReadingsResult GeminiQuotaRequest::interpret(int exitCode, const QByteArray &output)
{
    // A failed exit outranks the output, so the helper's own error codes count only when it exits
    // with 0.
    if (exitCode != 0)
        return std::unexpected(GeminiError::unavailable);
    // Repeated here because interpret() is public and can be called without readAvailable().
    if (output.size() > maxOutput)
        return std::unexpected(GeminiError::invalidData);
    const QJsonDocument document = QJsonDocument::fromJson(output);
    if (!document.isObject())
        return std::unexpected(GeminiError::invalidData);
    const QJsonObject object = document.object();
    const QJsonValue error = object.value("error"_L1);
    if (error.isString())
        return std::unexpected(geminiErrorFromCode(error.toString()));
    const ParseResult parsed = GeminiParser::parse(object);
    if (!parsed)
        return std::unexpected(parsed.error());
    return *parsed;
}

void GeminiQuotaRequest::finish(const ReadingsResult &result)
{
    finishWith([&] { Q_EMIT completed(result); });
}
