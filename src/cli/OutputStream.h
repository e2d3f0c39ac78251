// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// Standard output as a status bar reads it: each write whole, and a reader that goes away noticed
// even while nothing is being written (a bar that restarts closes its end of the pipe).
class OutputStream : public QObject {
    Q_OBJECT

public:
    // Watches standard output when it is a pipe or a socket; a terminal hangs up with SIGHUP instead.
    explicit OutputStream(QObject *parent = nullptr);

    // False when the reader is gone (with SIGPIPE ignored) or the output fails otherwise.
    static bool write(const QByteArray &bytes);

Q_SIGNALS:
    void closed();

private:
    void check();

    QSocketNotifier *m_notifier = nullptr;
};
