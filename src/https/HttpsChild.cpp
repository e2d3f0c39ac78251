// SPDX-License-Identifier: MIT
#include "HttpsChild.h"

#include "ChildProcess.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

HttpsChildRequest::HttpsChildRequest(const QString &helper, HttpsGet::Request request)
    : m_request(HttpsGet::encode(request)), m_maxBody(request.maxBody)
{
    m_process.setProgram(helper);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    ChildProcess::prepare(m_process);
    m_deadline.setSingleShot(true);
    // The helper keeps the request's own bound; this one is for a helper that hangs or dies slowly.
    m_deadline.setInterval(request.overallTimeout + std::chrono::seconds(5));

    connect(&m_deadline, &QTimer::timeout, this,
            [this] { finish({.failure = HttpsGet::Failure::connection}); });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &HttpsChildRequest::readAvailable);
    connect(&m_process, &QProcess::finished, this, [this] {
        // QProcess drains and closes the output when the child exits.
        readAvailable();
        if (m_finished)
            return;
        const bool clean = m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        finish(clean ? HttpsGet::decodeAnswer(m_data, m_maxBody)
                     : HttpsGet::Answer{.failure = HttpsGet::Failure::helper});
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish({.failure = HttpsGet::Failure::helper});
    });
}

void HttpsChildRequest::start()
{
    m_process.start(QIODevice::ReadWrite);
    if (m_finished)
        return;
    m_process.write(m_request);
    m_process.closeWriteChannel();
    m_request.clear();
    m_deadline.start();
}

void HttpsChildRequest::readAvailable()
{
    if (m_finished)
        return;
    m_data += m_process.readAllStandardOutput();
    if (m_data.size() > HttpsGet::maxHead + 1 + m_maxBody)
        finish({.failure = HttpsGet::Failure::oversized});
}

void HttpsChildRequest::finish(const HttpsGet::Answer &answer)
{
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    m_data.clear();
    m_process.closeReadChannel(QProcess::StandardOutput);
    Q_EMIT completed(answer);
    ChildProcess::stopAndRelease(m_process, this);
}

namespace HttpsChild {

std::optional<QString> helper()
{
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                         u"/../libexec/quotaglass/quotaglass-https"_s);
    const QFileInfo file(path);
    if (file.isFile() && file.isExecutable())
        return path;
    return std::nullopt;
}

namespace {
std::optional<QString> chosen;
}

void preferHelper()
{
    chosen = helper();
    if (!chosen)
        qWarning("quotaglass: the HTTPS helper is not installed beside the program; requests are made in "
                 "process.");
}

std::optional<QString> preferred()
{
    return chosen;
}

QCoro::Task<HttpsGet::Answer> get(QString helper, HttpsGet::Request request)
{
    auto *child = new HttpsChildRequest(helper, std::move(request));
    QTimer::singleShot(0, child, &HttpsChildRequest::start);
    co_return co_await qCoro(child, &HttpsChildRequest::completed);
}

} // namespace HttpsChild
