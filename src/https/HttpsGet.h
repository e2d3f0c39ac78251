// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <chrono>
#include <expected>
#include <optional>
#include <utility>

// One bounded request: no redirect followed, no cookie kept or sent, no cache. Only the
// quotaglass-https helper makes it, in a child (HttpsChild), so that no program of ours but that
// one loads Qt Network or the TLS libraries; both ends speak the encoding below over the child's
// stdin and stdout. Qt Core alone.
namespace HttpsGet {

struct Request {
    QUrl url = {};
    // "GET", or "POST" with `body`.
    QByteArray method = "GET";
    QList<std::pair<QByteArray, QByteArray>> headers = {};
    QByteArray body = {};
    std::chrono::milliseconds transferTimeout = std::chrono::seconds(20);
    std::chrono::milliseconds overallTimeout = std::chrono::seconds(25);
    qsizetype maxBody = 1'000'000;
    // PEM, trusted beside the system's certificates (a test server's own).
    QList<QByteArray> extraCaCertificates = {};
};

enum class Failure {
    none,
    connection, // no answer, a broken one, or none within the time allowed
    oversized,  // the body passed the request's bound; nothing of it is kept
    helper,     // the helper could not run or said nothing sensible
};

struct Answer {
    Failure failure = Failure::none;
    int status = 0;
    std::optional<QByteArray> retryAfter = std::nullopt;
    QByteArray body = {};
};

// Why a request is refused.
enum class RequestProblem {
    unreadable,
    unsendableHeader, // a control character in a name or value, a name that is no token, text beyond Latin-1
};

// The request as the helper reads it: one JSON document (it holds the sign-in, so it travels over
// a pipe, never in arguments or the environment). Its headers are checked here, whatever the
// sender checked: a line break in one would put lines of the sender's choosing on the wire.
QByteArray encode(const Request &request);
std::expected<Request, RequestProblem> decodeRequest(const QByteArray &data);

// The answer as the helper writes it: one line of JSON (failure, status, Retry-After), then the body.
QByteArray encode(const Answer &answer);
Answer decodeAnswer(const QByteArray &data, qsizetype maxBody);

// A bound on an encoded request: a few headers and certificates.
constexpr qsizetype maxRequest = 1'000'000;

// Whether `host`, as a URL gives it, is a literal loopback address (127.0.0.0/8, ::1, or an IPv4
// loopback address mapped into IPv6).
bool isLoopbackAddress(const QString &host);

// A bound on an encoded answer's first line: the status and one header, nothing of the body.
constexpr qsizetype maxHead = 4096;

} // namespace HttpsGet
