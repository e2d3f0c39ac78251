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
    ~OutputStream() override;

    // Waits until all is written: for a command that prints once and ends. False when the reader
    // is gone (with SIGPIPE ignored) or the output fails otherwise.
    static bool write(const QByteArray &bytes);

    // Never waits for the reader, so the event loop (and a signal) is never held up, and holds at
    // most two documents whatever the reader does: the one being written is finished, and the
    // next waits, replaced by each newer one. One like the last begun is not written again.
    void send(const QByteArray &document);

Q_SIGNALS:
    void closed();

private:
    void check();
    void flush();
    qsizetype writeSome(const char *data, qsizetype size) const;

    QSocketNotifier *m_notifier = nullptr;
    // Standard output opened anew, so that it is ours to make non-blocking; else standard output.
    int m_descriptor = -1;
    bool m_ownDescriptor = false;
    bool m_socket = false;
    QSocketNotifier *m_writable = nullptr;
    QByteArray m_current; // the document last begun
    qsizetype m_written = 0;
    QByteArray m_next; // empty: none waits
};
