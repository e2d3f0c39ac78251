// SPDX-License-Identifier: MIT
#include "HttpsGet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <arpa/inet.h>

using namespace Qt::StringLiterals;

namespace HttpsGet {

namespace {

// Ten minutes, 600,000 ms: the upper limit decodeRequest puts on both timeouts.
constexpr qint64 maxTimeoutMs = 10 * 60 * 1000;

// These names are the wire form shared by both ends. failureFromName searches through this
// function, so a new Failure needs a case here and a place in that list, or its answers decode as
// broken.
QString failureName(Failure failure)
{
    switch (failure) {
    case Failure::none:
        return {};
    case Failure::connection:
        return u"connection"_s;
    case Failure::oversized:
        return u"oversized"_s;
    case Failure::helper:
        return u"helper"_s;
    }
    return {};
}

std::optional<Failure> failureFromName(const QString &name)
{
    for (const Failure failure : {Failure::none, Failure::connection, Failure::oversized, Failure::helper}) {
        if (failureName(failure) == name)
            return failure;
    }
    return std::nullopt;
}

// Gives a value only for a JSON number that is whole and within low to high, both included. A
// missing field is not a number and so is refused as well.
std::optional<qint64> boundedInteger(const QJsonValue &value, qint64 low, qint64 high)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range comes first, since converting a double outside qint64 is undefined; written as a
    // negation, it also refuses NaN. Then 2.5 converts to 2, differs from 2.5 and is refused.
    if (!(number >= double(low) && number <= double(high)) || number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

// RFC 9110's token: the letters, digits and these.
bool isToken(const QString &name)
{
    static const QString others = u"!#$%&'*+-.^_`|~"_s;
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               others.contains(c);
    });
}

// Latin-1 goes on the wire as it is; a control character, a tab too, never does.
bool isFieldValue(const QString &value)
{
    return std::all_of(value.begin(), value.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() != 0x7f && c.unicode() <= 0xff;
    });
}

} // namespace

QByteArray encode(const Request &request)
{
    // Latin-1 maps each byte to the character of the same number, so header bytes pass through
    // JSON strings unchanged.
    QJsonArray headers;
    for (const auto &[name, value] : request.headers)
        headers.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
    QJsonArray certificates;
    for (const QByteArray &certificate : request.extraCaCertificates)
        certificates.append(QString::fromLatin1(certificate));
    QJsonObject object{
        {u"url"_s, request.url.toString(QUrl::FullyEncoded)},
        {u"headers"_s, headers},
        {u"transferTimeoutMs"_s, qint64(request.transferTimeout.count())},
        {u"overallTimeoutMs"_s, qint64(request.overallTimeout.count())},
        {u"maxBody"_s, qint64(request.maxBody)},
        {u"caCertificates"_s, certificates},
    };
    // A GET leaves the method out, which decodeRequest takes as GET. A body is written whatever
    // the method, and decodeRequest refuses one on a GET.
    if (request.method != "GET")
        object.insert(u"method"_s, QString::fromLatin1(request.method));
    if (!request.body.isEmpty())
        object.insert(u"body"_s, QString::fromLatin1(request.body.toBase64()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Checks every field before the request is used and stops at the first problem. The URL, both
// timeouts and the body bound must be present; headers, certificates, method and body may be left
// out.
std::expected<Request, RequestProblem> decodeRequest(const QByteArray &data)
{
    const auto unreadable = std::unexpected(RequestProblem::unreadable);
    // Tested before parsing, so an overlong input costs no JSON work.
    if (data.size() > maxRequest)
        return unreadable;
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return unreadable;
    const QJsonObject object = document.object();
    Request request;
    request.url = QUrl(object.value("url"_L1).toString(), QUrl::StrictMode);
    if (!request.url.isValid() || (request.url.scheme() != u"https" && request.url.scheme() != u"http"))
        return unreadable;
    const std::optional<qint64> transfer =
        boundedInteger(object.value("transferTimeoutMs"_L1), 1, maxTimeoutMs);
    const std::optional<qint64> overall =
        boundedInteger(object.value("overallTimeoutMs"_L1), 1, maxTimeoutMs);
    const std::optional<qint64> maxBody = boundedInteger(object.value("maxBody"_L1), 0, 64 * 1024 * 1024);
    // A zero timeout is refused, but a zero body bound is allowed and accepts only empty bodies.
    if (!transfer || !overall || !maxBody)
        return unreadable;
    request.transferTimeout = std::chrono::milliseconds(*transfer);
    request.overallTimeout = std::chrono::milliseconds(*overall);
    request.maxBody = qsizetype(*maxBody);
    // A GET (the method left out) sends no body; a POST may.
    const QJsonValue method = object.value("method"_L1);
    const QJsonValue body = object.value("body"_L1);
    // Only a missing method or exactly GET counts as GET. A method of null or of another type
    // falls through to the refusal at the end.
    if (method.isUndefined() || method == u"GET"_s) {
        if (!body.isUndefined())
            return unreadable;
    } else if (method == u"POST"_s && (body.isUndefined() || body.isString())) {
        request.method = "POST";
        // A POST without a body decodes an empty string and gets an empty body. A character
        // outside the Base64 alphabet refuses the request instead of being skipped.
        auto decoded = QByteArray::fromBase64Encoding(body.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return unreadable;
        request.body = std::move(*decoded);
    } else {
        return unreadable;
    }
    for (const QJsonValue &header : object.value("headers"_L1).toArray()) {
        const QJsonArray pair = header.toArray();
        if (pair.size() != 2 || !pair[0].isString() || !pair[1].isString())
            return unreadable;
        const QString name = pair[0].toString();
        const QString value = pair[1].toString();
        // Must come before the conversion below: toLatin1 would replace a character beyond Latin-1
        // and so hide it from the check.
        if (!isToken(name) || !isFieldValue(value))
            return std::unexpected(RequestProblem::unsendableHeader);
        request.headers.append({name.toLatin1(), value.toLatin1()});
    }
    // Each one is read as a certificate by the helper, which refuses the request where it is none.
    for (const QJsonValue &pem : object.value("caCertificates"_L1).toArray()) {
        if (!pem.isString())
            return unreadable;
        request.extraCaCertificates.append(pem.toString().toLatin1());
    }
    return request;
}

// Compact JSON has no line breaks of its own and escapes those inside strings, so the first
// newline always ends the head. The body follows as raw bytes, without the cost of an encoding.
QByteArray encode(const Answer &answer)
{
    QJsonObject head{{u"status"_s, answer.status}};
    if (answer.failure != Failure::none)
        head.insert(u"failure"_s, failureName(answer.failure));
    if (answer.retryAfter)
        head.insert(u"retryAfter"_s, QString::fromLatin1(*answer.retryAfter));
    return QJsonDocument(head).toJson(QJsonDocument::Compact) + '\n' + answer.body;
}

// Splits at the first newline; later ones belong to the body. In {"status":200}, a newline and ok,
// the newline is at index 14 and the body starts at 15. A head that is missing, too long or
// malformed gives the helper failure.
Answer decodeAnswer(const QByteArray &data, qsizetype maxBody)
{
    const Answer broken{.failure = Failure::helper};
    const qsizetype end = data.indexOf('\n');
    if (end < 0 || end > maxHead)
        return broken;
    const QJsonDocument document = QJsonDocument::fromJson(data.first(end));
    if (!document.isObject())
        return broken;
    const QJsonObject head = document.object();
    // encode leaves the field out when nothing failed, and the empty text read here then matches
    // Failure::none.
    const std::optional<Failure> failure = failureFromName(head.value("failure"_L1).toString());
    const std::optional<qint64> status = boundedInteger(head.value("status"_L1), 0, 999);
    const QJsonValue retryAfter = head.value("retryAfter"_L1);
    if (!failure || !status || !(retryAfter.isUndefined() || retryAfter.isString()))
        return broken;
    Answer answer{.failure = *failure, .status = int(*status)};
    if (retryAfter.isString())
        answer.retryAfter = retryAfter.toString().toLatin1();
    answer.body = data.sliced(end + 1);
    // The bound is applied again on this side, whatever the helper did. The status and Retry-After
    // stay, only the body is dropped.
    if (answer.body.size() > maxBody) {
        answer.failure = Failure::oversized;
        answer.body.clear();
    }
    return answer;
}

// Parses literals only and looks nothing up, so a name such as localhost gives false.
bool isLoopbackAddress(const QString &host)
{
    // A URL writes an IPv6 address in brackets; its host() gives it without.
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

} // namespace HttpsGet
