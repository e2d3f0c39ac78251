// SPDX-License-Identifier: MIT
#pragma once

#include "HttpsGet.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QSslCertificate>

#include <memory>

// The request itself, made by the helper alone: the one part of the program that links Qt Network.
namespace HttpsExchange {

// The request's extra certificates; none where one of them is not a PEM certificate.
std::optional<QList<QSslCertificate>> certificates(const HttpsGet::Request &request);

// A manager for `run`, which sets the same rules again on each request.
std::unique_ptr<QNetworkAccessManager> network();
QCoro::Task<HttpsGet::Answer> run(QNetworkAccessManager &network, HttpsGet::Request request,
                                  QList<QSslCertificate> extraCaCertificates);

} // namespace HttpsExchange
