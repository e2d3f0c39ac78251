// SPDX-License-Identifier: MIT
#pragma once

#include "ChildRequest.h"
#include "HttpsGet.h"

#include <QCoroTask>

#include <optional>

// One request made by the quotaglass-https helper in a child of its own: Qt Network and the TLS
// libraries, several megabytes once loaded, then never live in a program that runs all day. Emits
// `completed` exactly once and deletes itself after its child has exited, listened to or not.
class HttpsChildRequest : public ChildRequest {
    Q_OBJECT

public:
    HttpsChildRequest(const QString &helper, HttpsGet::Request request);

    void start();

Q_SIGNALS:
    void completed(const HttpsGet::Answer &answer);

private:
    void readAvailable();
    void finish(const HttpsGet::Answer &answer);
    void timedOut() override;
    void failedToStart() override;

    QByteArray m_request;
    QByteArray m_data;
    qsizetype m_maxBody;
};

namespace HttpsChild {

// The helper installed with the program: <prefix>/libexec/quotaglass/quotaglass-https.
std::optional<QString> helper();

// The answer, or the helper's failure where there is no helper.
QCoro::Task<HttpsGet::Answer> get(std::optional<QString> helper, HttpsGet::Request request);

// Sent, its answer left unread: the child still ends within the request's time.
void send(const QString &helper, HttpsGet::Request request);

} // namespace HttpsChild
