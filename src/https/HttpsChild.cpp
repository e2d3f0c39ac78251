// SPDX-License-Identifier: MIT
#include "HttpsChild.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

// The request is encoded at once, so only its bytes and the body bound are kept. With the default
// overall timeout of 25 s the child gets 30 s.
HttpsChildRequest::HttpsChildRequest(const QString &helper, HttpsGet::Request request)
    // The helper keeps the request's own bound; this one is for a helper that hangs or dies slowly.
    : ChildRequest(request.overallTimeout + std::chrono::seconds(5)), m_request(HttpsGet::encode(request)),
      m_maxBody(request.maxBody)
{
    m_process.setProgram(helper);
    m_process.setStandardErrorFile(QProcess::nullDevice());

    connect(&m_process, &QProcess::readyReadStandardOutput, this, &HttpsChildRequest::readAvailable);
    // Output can still be waiting when the child exits, so it is read before decoding. That read
    // may itself finish the request as oversized, hence the second check.
    connect(&m_process, &QProcess::finished, this, [this] {
        // QProcess drains and closes the output when the child exits.
        readAvailable();
        if (isFinished())
            return;
        const bool clean = m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        finish(clean ? HttpsGet::decodeAnswer(m_data, m_maxBody)
                     : HttpsGet::Answer{.failure = HttpsGet::Failure::helper});
    });
}

// Reports the same failure the helper gives when no answer comes in time, so a caller need not
// tell the two bounds apart.
void HttpsChildRequest::timedOut()
{
    finish({.failure = HttpsGet::Failure::connection});
}

void HttpsChildRequest::failedToStart()
{
    finish({.failure = HttpsGet::Failure::helper});
}

void HttpsChildRequest::start()
{
    if (!launch(QIODevice::ReadWrite))
        return;
    m_process.write(m_request);
    // The helper reads until the end of its input, so without this it would go on waiting.
    // QProcess closes the channel only after the buffered request is written.
    m_process.closeWriteChannel();
    m_request.clear();
}

void HttpsChildRequest::readAvailable()
{
    if (isFinished())
        return;
    m_data += m_process.readAllStandardOutput();
    // The largest valid output is a full head, its newline and a full body: 4096 + 1 + 1,000,000 =
    // 1,004,097 bytes with the default bound.
    if (m_data.size() > HttpsGet::maxHead + 1 + m_maxBody)
        finish({.failure = HttpsGet::Failure::oversized});
}

void HttpsChildRequest::finish(const HttpsGet::Answer &answer)
{
    finishWith([&] {
        // The buffer can go before the signal, since a decoded answer holds its own body.
        m_data.clear();
        Q_EMIT completed(answer);
    });
}

namespace HttpsChild {

std::optional<QString> helper()
{
    // For a program in /usr/bin this gives /usr/libexec/quotaglass/quotaglass-https.
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                         u"/../libexec/quotaglass/quotaglass-https"_s);
    const QFileInfo file(path);
    if (file.isFile() && file.isExecutable())
        return path;
    return std::nullopt;
}

QCoro::Task<HttpsGet::Answer> get(std::optional<QString> helper, HttpsGet::Request request)
{
    if (!helper)
        co_return HttpsGet::Answer{.failure = HttpsGet::Failure::helper};
    auto *child = new HttpsChildRequest(*helper, std::move(request));
    // Started from the event loop, after the co_await below has connected to the signal. A child
    // that failed during a direct start could emit it with nobody listening, and the coroutine
    // would never resume.
    QTimer::singleShot(0, child, &HttpsChildRequest::start);
    co_return co_await qCoro(child, &HttpsChildRequest::completed);
}

void send(const QString &helper, HttpsGet::Request request)
{
    // Nobody awaits it, so it can start at once.
    (new HttpsChildRequest(helper, std::move(request)))->start();
}

} // namespace HttpsChild
