// SPDX-License-Identifier: MIT
// quotaglass-https: makes one request for the program, which keeps no network library of its own.
// Reads the request on stdin until its end, writes the answer on stdout; the exit code is 2 for a
// request it cannot read or will not send, 0 otherwise (a failed exchange is in the answer).
#include "HttpsExchange.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QCoro::Task<> exchange(QNetworkAccessManager &network, HttpsGet::Request request,
                       QList<QSslCertificate> certificates)
{
    const HttpsGet::Answer answer =
        co_await HttpsExchange::run(network, std::move(request), std::move(certificates));
    const QByteArray encoded = HttpsGet::encode(answer);
    QFile output;
    const bool written = output.open(stdout, QIODevice::WriteOnly) &&
                         output.write(encoded) == encoded.size() && output.flush();
    // Nothing is left that the kernel does not release: ending here spares the teardown of the
    // network thread and its TLS state, which could still be ending when the process does.
    ::_exit(written ? 0 : 1);
}

} // namespace

int main(int argc, char *argv[])
{
#ifndef QUOTAGLASS_SANITIZE
    // The request holds a sign-in: no core dump of it, and no ptrace by the user's other programs.
    ::prctl(PR_SET_DUMPABLE, 0);
#endif
    QCoreApplication app(argc, argv);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    // Until the end of input, however the pipe hands it over; past the bound it is refused anyway.
    QByteArray data;
    for (QByteArray chunk; data.size() <= HttpsGet::maxRequest && !(chunk = input.read(64 * 1024)).isEmpty();)
        data += chunk;
    const std::expected<HttpsGet::Request, HttpsGet::RequestProblem> request = HttpsGet::decodeRequest(data);
    const std::optional<QList<QSslCertificate>> certificates =
        request ? HttpsExchange::certificates(*request) : std::nullopt;
    if (!request || !certificates) {
        std::fputs(
            !request && request.error() == HttpsGet::RequestProblem::unsendableHeader
                ? "quotaglass-https: požadavek nelze poslat: hlavička má v názvu nebo hodnotě řídicí znak "
                  "či znak mimo Latin-1, nebo její název není token.\n"
                : "quotaglass-https: the request on stdin cannot be read.\n",
            stderr);
        return 2;
    }
    const std::unique_ptr<QNetworkAccessManager> network = HttpsExchange::network();
    // Started once the loop runs; it ends the process when the answer is out.
    std::optional<QCoro::Task<>> running;
    QTimer::singleShot(0, &app, [&] { running.emplace(exchange(*network, *request, *certificates)); });
    return QCoreApplication::exec();
}
