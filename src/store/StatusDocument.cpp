// SPDX-License-Identifier: MIT
#include "StatusDocument.h"

#include "UsageStore.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace StatusDocument {

namespace {

// Builds the status JSON from the store. build() walks the sources in the store's order, looks up
// each account's snapshot by its id and appends one object per account, so a provider with added
// accounts occurs more than once in the array. The helpers write a missing value as an explicit
// null, so a reader finds the same keys in every object.
QJsonValue optionalValue(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalValue(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The Z in the pattern is plain quoted text, so the conversion to UTC has to come before the
// formatting: 14:30 at +02:00 becomes 12:30:00.000Z.
QJsonValue optionalValue(const std::optional<QDateTime> &value)
{
    return value ? QJsonValue(value->toUTC().toString(u"yyyy-MM-ddTHH:mm:ss.zzz'Z'"_s))
                 : QJsonValue(QJsonValue::Null);
}

QJsonValue paceValue(const std::optional<Pace> &pace)
{
    if (!pace)
        return QJsonValue(QJsonValue::Null);
    // Indexed by the numeric value of the state, so the order must match the enumerators of the
    // state in Pace; a reordered or added one needs the same change here.
    static const QString states[] = {u"exhausted"_s, u"runsOut"_s, u"lasts"_s};
    return QJsonObject{
        {u"state"_s, states[int(pace->state)]},
        {u"plannedRemainingPercent"_s, optionalValue(pace->plannedRemainingPercent)},
        {u"projectedExhaustionAt"_s, optionalValue(pace->projectedExhaustionAt)},
    };
}

// Key "" and no name for a provider's default account.
QJsonObject accountValue(const Account &account, const std::optional<AccountIdentity> &identity)
{
    // Null means that no identity is known. A known identity gives an object, in which the email
    // or the organization can still be null.
    QJsonValue who(QJsonValue::Null);
    if (identity)
        who = QJsonObject{{u"email"_s, optionalValue(identity->email)},
                          {u"organization"_s, optionalValue(identity->organization)}};
    return QJsonObject{
        {u"key"_s, account.key},
        {u"name"_s, account.isDefault() ? QJsonValue(QJsonValue::Null) : QJsonValue(account.name)},
        {u"identity"_s, who},
    };
}

} // namespace

// Hidden providers are listed too, with `visible` false, while the summary covers the visible ones
// only. `now` serves the pace alone.
QJsonObject build(const UsageStore &store, const QDateTime &now)
{
    QJsonArray providers;
    for (const QuotaSource *source : store.sources()) {
        const Account &account = source->account();
        const AccountId id = AccountId::of(account);
        const QuotaProvider provider = account.provider;
        const ProviderSnapshot &snapshot = store.snapshot(id);
        QJsonArray readings;
        for (const QuotaReading &reading : snapshot.readings) {
            readings.append(QJsonObject{
                {u"id"_s, reading.id},
                {u"name"_s, reading.name},
                {u"remainingPercent"_s, optionalValue(reading.remainingPercent)},
                {u"remainingAmount"_s, optionalValue(reading.remainingAmount)},
                {u"resetsAt"_s, optionalValue(reading.resetsAt)},
                {u"durationMinutes"_s, reading.durationMinutes ? QJsonValue(*reading.durationMinutes)
                                                               : QJsonValue(QJsonValue::Null)},
                {u"pace"_s, paceValue(store.pace(id, reading, now))},
            });
        }
        // An error can stand beside readings, because the store keeps the last good ones after a
        // failed fetch; `observedAt` then tells how old they are.
        providers.append(QJsonObject{
            {u"id"_s, QuotaProviders::rawValue(provider)},
            {u"visible"_s, store.isVisible(provider)},
            {u"observedAt"_s, optionalValue(snapshot.observedAt)},
            {u"error"_s, optionalValue(snapshot.error)},
            {u"detail"_s, optionalValue(snapshot.detail)},
            {u"readings"_s, readings},
            {u"account"_s, accountValue(account, store.identity(id))},
        });
    }
    return QJsonObject{{u"summary"_s, store.menuSummary()}, {u"providers"_s, providers}};
}

} // namespace StatusDocument
