// SPDX-License-Identifier: MIT
#pragma once

#include "Clock.h"
#include "FetchError.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>

#include <chrono>
#include <optional>

class CodexAppServer;
class QSettings;

namespace CodexClient {

// `codex` where the user configured it (codexExecutable), else on the widened PATH.
std::optional<QString> findExecutable(QSettings &settings);

QCoro::Task<ReadingsResult> fetch(QString executable,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(15));
QCoro::Task<ReadingsResult> fetch(QString executable, QProcessEnvironment environment,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(15));

// The app-server of an added account: signed in to that folder alone, whatever token our own
// environment carries (it would override the folder).
QProcessEnvironment accountEnvironment(const QString &folder);

// A program that runs all day keeps each account's app-server for `window` after its last fetch, so
// an account fetched every minute starts it once; zero, as in a command that exits, starts one per fetch.
// At most `most` are kept at once: beyond that a server takes the place of the one read longest ago,
// unless that one was read within the last 150 s (its account is in use), and else ends after its read.
void keepServersFor(std::chrono::milliseconds window, int most = 1);
// The app-servers kept between fetches just now; those ending are children stopping.
int keptServers();

// One account's app-server between its fetches: the next fetch within the window sends its read to
// the running server, unless what the server read at its start has changed since (the program, the
// environment, the sign-in and configuration in CODEX_HOME).
class KeptServer {
public:
    explicit KeptServer(const Clock &clock = Clock::system());
    ~KeptServer();
    KeptServer(const KeptServer &) = delete;
    KeptServer &operator=(const KeptServer &) = delete;

    // `accountFolder` is an added account's, named in the sign-in hint; empty for the default one.
    QCoro::Task<ReadingsResult> fetch(QString executable, QProcessEnvironment environment,
                                      QString accountFolder,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(15));

    struct FileStamp {
        qint64 size = -1;
        QDateTime modified;
        friend bool operator==(const FileStamp &, const FileStamp &) = default;
    };
    struct StartKey {
        QString program;
        FileStamp programStamp;
        QProcessEnvironment environment;
        QString accountFolder;
        FileStamp signIn, configuration;
        friend bool operator==(const StartKey &, const StartKey &) = default;
    };

    // Its server is alive and idle between fetches (one ending counts as a child stopping).
    bool isKept() const;
    // Ends a kept server now, not when its window runs out.
    void rest();

private:
    bool mayKeep();

    const Clock &m_clock;
    QPointer<CodexAppServer> m_server;
    StartKey m_key;
    QTimer m_window;
    QDateTime m_lastRead;
    bool m_fetching = false;
};

} // namespace CodexClient
