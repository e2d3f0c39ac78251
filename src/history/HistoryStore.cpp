// SPDX-License-Identifier: MIT
#include "HistoryStore.h"

#include <QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

QString key(const QString &provider, const QString &readingId)
{
    return provider + u'\n' + readingId;
}

} // namespace

QString HistoryStore::fileName()
{
    return u"history.sqlite3"_s;
}

HistoryStore::HistoryStore(QString path, Role role, const Clock &clock, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_role(role), m_clock(clock)
{
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
    if (m_role != Role::application)
        return;
    const QDateTime now = m_clock.now();
    QFuture<Written> started = QtConcurrent::run(&m_worker, [this, now] {
        HistoryDatabase::setAsideIfDamaged(m_path, now);
        Written written;
        HistoryDatabase *db = database();
        if (!db) {
            written.error = m_openError;
            return written;
        }
        written.isNewer = db->isNewer();
        if (!written.isNewer)
            (void)db->prune(now);
        return written;
    });
    started.then(this, [this](const Written &written) { apply(written); });
    m_dailyPrune.setInterval(24 * 3600 * 1000);
    connect(&m_dailyPrune, &QTimer::timeout, this, &HistoryStore::prune);
    m_dailyPrune.start();
}

HistoryStore::~HistoryStore()
{
    m_worker.waitForDone();
}

std::optional<QString> HistoryStore::statusText() const
{
    switch (m_state) {
    case State::writing:
        return std::nullopt;
    case State::paused:
        return u"Historie se neukládá: "_s + m_pauseReason;
    case State::newerVersion:
        return u"Historie se neukládá: soubor je z novější verze Quotaglass."_s;
    }
    return std::nullopt;
}

HistoryDatabase *HistoryStore::database()
{
    if (!m_database) {
        SqliteResult<HistoryDatabase> opened =
            HistoryDatabase::open(m_path, SqliteDatabase::Access::readWrite);
        if (!opened) {
            m_openError = opened.error();
            return nullptr;
        }
        m_openError.reset();
        m_database = std::make_unique<HistoryDatabase>(std::move(*opened));
    }
    return m_database.get();
}

void HistoryStore::record(QuotaProvider provider, const QList<QuotaReading> &readings,
                          const QDateTime &observedAt)
{
    const QString raw = QuotaProviders::rawValue(provider);
    const QDateTime now = m_clock.now();
    QFuture<Written> future = QtConcurrent::run(&m_worker, [this, raw, readings, observedAt, now] {
        Written written;
        HistoryDatabase *db = database();
        if (!db) {
            written.error = m_openError;
            return written;
        }
        written.isNewer = db->isNewer();
        if (!written.isNewer) {
            if (const SqliteResult<int> done = db->record(raw, readings, observedAt); !done) {
                written.error = done.error();
                // Reopened at the next write, which may find the disk or the folder fixed.
                m_database.reset();
                return written;
            }
        }
        for (const QuotaReading &reading : readings) {
            const SqliteResult<QList<HistoryRow>> rows =
                db->rows(raw, reading.id, HistorySeries::sparklineStart(reading, now));
            written.points.insert(key(raw, reading.id),
                                  rows ? HistorySeries::points(*rows) : QList<HistoryPoint>());
        }
        return written;
    });
    future.then(this, [this](const Written &written) { apply(written); });
}

void HistoryStore::apply(const Written &written)
{
    for (auto it = written.points.begin(); it != written.points.end(); ++it)
        m_points.insert(it.key(), it.value());
    if (written.error)
        setState(State::paused, written.error->description());
    else
        setState(written.isNewer ? State::newerVersion : State::writing);
}

void HistoryStore::setState(State state, const QString &reason)
{
    m_state = state;
    m_pauseReason = reason;
    Q_EMIT changed();
}

QFuture<QList<HistoryRow>> HistoryStore::rows(std::optional<QuotaProvider> provider, const QDateTime &since)
{
    const QString raw = provider ? QuotaProviders::rawValue(*provider) : QString();
    return QtConcurrent::run(&m_worker, [this, raw, since] {
        HistoryDatabase *db = database();
        if (!db)
            return QList<HistoryRow>();
        return db->rows(raw, {}, since).value_or(QList<HistoryRow>());
    });
}

void HistoryStore::clear()
{
    QFuture<std::optional<SqliteError>> future =
        QtConcurrent::run(&m_worker, [this]() -> std::optional<SqliteError> {
            HistoryDatabase *db = database();
            if (!db)
                return m_openError;
            if (db->isNewer())
                return std::nullopt;
            const SqliteResult<void> cleared = db->clear();
            return cleared ? std::nullopt : std::optional(cleared.error());
        });
    future.then(this, [this](const std::optional<SqliteError> &error) {
        m_points.clear();
        if (error)
            setState(State::paused, error->description());
        else
            Q_EMIT changed();
    });
}

QFuture<int> HistoryStore::prune()
{
    const QDateTime now = m_clock.now();
    return QtConcurrent::run(&m_worker, [this, now] {
        HistoryDatabase *db = database();
        if (!db || db->isNewer())
            return 0;
        return db->prune(now).value_or(0);
    });
}

void HistoryStore::waitForPendingWork()
{
    m_worker.waitForDone();
}

QList<HistoryPoint> HistoryStore::points(QuotaProvider provider, const QString &readingId) const
{
    return m_points.value(key(QuotaProviders::rawValue(provider), readingId));
}
