// SPDX-License-Identifier: MIT
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

// Decoding and parsing a large answer takes long enough to stall the event loop: such work runs on
// the global thread pool, small work at once (a thread hop would cost more than it saves).
namespace AsideWork {

constexpr bool isLarge(qsizetype payloadBytes)
{
    return payloadBytes > 64 * 1024;
}

// Runs `work` on the pool; `done` receives its result on `context`'s thread, never after `context` is gone.
template <class Work, class Done> void run(QObject *context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         done(watcher->result());
                     });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

} // namespace AsideWork
