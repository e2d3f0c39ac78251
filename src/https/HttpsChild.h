// SPDX-License-Identifier: MIT
#pragma once

#include "ChildRequest.h"
#include "HttpsGet.h"

#include <optional>

// One GET made by the quotaglass-https helper in a child of its own: the TLS libraries, over a
// megabyte once loaded, then never live in a program that runs all day. Emits `completed` exactly
// once and deletes itself after its child has exited.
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

// The program's choice, made once at its start: its requests go through the helper, where it is
// installed. A short-lived command keeps them in process, which is quicker.
void preferHelper();
std::optional<QString> preferred();

QCoro::Task<HttpsGet::Answer> get(QString helper, HttpsGet::Request request);

} // namespace HttpsChild
