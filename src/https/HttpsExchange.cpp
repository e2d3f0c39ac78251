// SPDX-License-Identifier: MIT
#include "HttpsExchange.h"

#include <QCoroSignal>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

using HttpsGet::Answer;
using HttpsGet::Failure;
using HttpsGet::Request;

namespace HttpsExchange {

namespace {

// Longer than any number of seconds: read as no usable value, as any other malformed one.
constexpr qsizetype maxRetryAfter = 256;

} // namespace

// One entry may hold several certificates, and all of them are added. A single entry that yields
// none rejects the whole set, while a request without extras gives an empty list, which is a
// success.
std::optional<QList<QSslCertificate>> certificates(const Request &request)
{
    QList<QSslCertificate> result;
    for (const QByteArray &pem : request.extraCaCertificates) {
        const QList<QSslCertificate> read = QSslCertificate::fromData(pem);
        if (read.isEmpty())
            return std::nullopt;
        result += read;
    }
    return result;
}

std::unique_ptr<QNetworkAccessManager> network()
{
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setCache(nullptr);
    return manager;
}

// The manager is held by reference and must outlive the task; the request and certificates are
// copies living in the coroutine. Callbacks gather the body and note why they aborted, and the
// answer is put together once the reply has finished.
QCoro::Task<Answer> run(QNetworkAccessManager &network, Request request,
                        QList<QSslCertificate> extraCaCertificates)
{
    QNetworkRequest outgoing(request.url);
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A redirect is the answer, never followed: a sign-in must not reach another host.
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // This bound restarts whenever data moves, so a server sending a byte now and then would never
    // hit it; the overall timer below covers that case. The cast fits, as decodeRequest allows at
    // most 600,000 ms.
    outgoing.setTransferTimeout(int(request.transferTimeout.count()));
    if (!extraCaCertificates.isEmpty()) {
        // Starts from the default configuration so that the extra certificates join the system's
        // instead of replacing them.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraCaCertificates);
        outgoing.setSslConfiguration(tls);
    }
    for (const auto &[name, value] : std::as_const(request.headers))
        outgoing.setRawHeader(name, value);

    QNetworkReply *reply =
        request.method == "POST" ? network.post(outgoing, request.body) : network.get(outgoing);
    QByteArray body;
    bool oversized = false;
    // Both aborts end in the same finished signal, so these flags are what tells them apart
    // afterwards. The callbacks hold references to these locals, which stay alive while the
    // coroutine is suspended.
    bool timedOut = false;
    QTimer overall;
    overall.setSingleShot(true);
    QObject::connect(&overall, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    const qsizetype maxBody = request.maxBody;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &body, &oversized, maxBody] {
        // Stop as soon as the body passes the bound; nothing more is read or kept.
        if (body.size() + reply->bytesAvailable() > maxBody) {
            oversized = true;
            reply->abort();
            return;
        }
        body += reply->readAll();
    });
    overall.start(request.overallTimeout);
    // A reply that has already finished will not emit the signal again, and awaiting it would
    // never end.
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    overall.stop();
    reply->deleteLater();

    Answer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP response arrived, as when the connection or TLS handshake fails. A
    // timeout counts as a connection failure even if a status had come.
    if (timedOut || !status.isValid()) {
        answer.failure = Failure::connection;
        co_return answer;
    }
    answer.status = status.toInt();
    // Taken before the status check, so that a refusal such as 429 carries it too.
    const QByteArray retryAfter = "Retry-After";
    if (reply->hasRawHeader(retryAfter) && reply->rawHeader(retryAfter).size() <= maxRetryAfter)
        answer.retryAfter = reply->rawHeader(retryAfter);
    // Only a success's body is ever read.
    if (answer.status != 200)
        co_return answer;
    // The size is tested before the error, because aborting an oversized reply sets an error as
    // well and would otherwise read as a connection failure. Bytes still waiting in the reply
    // count too.
    if (oversized || body.size() + reply->bytesAvailable() > maxBody)
        answer.failure = Failure::oversized;
    else if (reply->error() != QNetworkReply::NoError)
        answer.failure = Failure::connection;
    else
        answer.body = body + reply->readAll();
    co_return answer;
}

} // namespace HttpsExchange
