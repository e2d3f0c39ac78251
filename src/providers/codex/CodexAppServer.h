// SPDX-License-Identifier: MIT
#pragma once

#include "ExecutableLocator.h"
#include "FetchError.h"
#include "LineBuffer.h"
#include "QuotaParser.h"

#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <optional>

// One `codex app-server` child: initialize and initialized once, then one account/rateLimits/read
// per `read`, each with an id of its own and a deadline. Any failure (an error reply, the deadline,
// output over the bound, the child's exit) ends the server, as does a line that is no JSON object
// once its read is answered, and `end`. An ended server deletes itself after its child has exited.
class CodexAppServer : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxOutput = 2'000'000;

    explicit CodexAppServer(const QString &executable,
                            const QProcessEnvironment &environment = ExecutableLocator::environment(),
                            QString accountFolder = {});

    // Emits `answered` exactly once for this read; the first read starts the child. Ignored while
    // a read is pending; an ended server answers at once that the connection is closed.
    void read(std::chrono::milliseconds timeout);
    // Whether a further read may be sent: not ended and no read pending.
    bool isIdle() const { return !m_ended && !m_pendingId; }
    // A pending read is answered as closed first.
    void end();

Q_SIGNALS:
    void answered(const ReadingsResult &result);

private:
    void launch();
    void send(const QJsonObject &message);
    void sendRead();
    void readAvailable();
    void handleChunk(const QByteArray &chunk);
    void takeLines();
    void handleLine(const std::optional<QJsonObject> &message, const std::optional<ParseResult> &readings);
    void handleMessage(const QJsonObject &message, const std::optional<ParseResult> &readings);
    void fail(const FetchError &error);
    void answer(const ReadingsResult &result);
    void release();

    QProcess m_process;
    QTimer m_deadline;
    LineBuffer m_pending{maxOutput};
    QString m_accountFolder;
    bool m_started = false;
    bool m_didInitialize = false;
    bool m_ended = false;
    // The id of the read waiting for its answer; each read takes the next.
    std::optional<qint64> m_pendingId;
    qint64 m_nextId = 2;
    // A large line is decoded off the event loop; later lines and the end of output wait for it.
    bool m_decoding = false;
    bool m_closedWhileDecoding = false;
    // Skipped within a read as ever, but a server that wrote such a line is not trusted with another.
    bool m_wroteUnreadable = false;
};
