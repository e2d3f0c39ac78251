// SPDX-License-Identifier: MIT
#include "StatusText.h"

#include "DateText.h"
#include "Escaping.h"
#include "Pace.h"
#include "ReadingText.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace StatusText {

namespace {

// The smallest value, rounded half away from zero, or nothing when it has no whole-number form.
std::optional<qint64> roundedMinimum(const QList<double> &values)
{
    if (values.isEmpty())
        return std::nullopt;
    // Rounding comes after the minimum is chosen, so 12.6 and 57 give 13.
    const double rounded = std::round(*std::min_element(values.begin(), values.end()));
    // Converting a double outside the range of qint64 is undefined, so the range is checked first.
    // The upper bound, 2 to the power of 63, is itself one too many and is refused, while its
    // negative still fits and is let through.
    if (!std::isfinite(rounded) || rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0)
        return std::nullopt;
    return qint64(rounded);
}

// Readings without a percentage are skipped, so an empty result means that none is known;
// summaryValue then turns to amounts.
QList<double> percents(const QList<QuotaReading> &readings)
{
    QList<double> values;
    for (const QuotaReading &reading : readings) {
        if (reading.remainingPercent)
            values << *reading.remainingPercent;
    }
    return values;
}

// A missing key yields an undefined value, which is not a double, so an absent number stays apart
// from a real 0.
std::optional<double> optionalDouble(const QJsonValue &value)
{
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}

std::optional<QDateTime> optionalInstant(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // Text that does not parse as an ISO date counts as no instant at all, so callers never get an
    // invalid QDateTime. Valid ones are brought to UTC.
    const QDateTime instant = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return instant.isValid() ? std::optional(instant.toUTC()) : std::nullopt;
}

// Rebuilds a reading from its JSON form so that `plain` can use the same ReadingText functions as
// the dashboard. Missing texts become empty strings and missing numbers stay unset.
QuotaReading readingFrom(const QJsonObject &object)
{
    // Only a JSON number gives a duration; toInteger returns 0 for one with a fraction.
    const QJsonValue duration = object.value("durationMinutes"_L1);
    return QuotaReading{
        object.value("id"_L1).toString(),
        object.value("name"_L1).toString(),
        optionalDouble(object.value("remainingPercent"_L1)),
        optionalDouble(object.value("remainingAmount"_L1)),
        optionalInstant(object.value("resetsAt"_L1)),
        duration.isDouble() ? std::optional(duration.toInteger()) : std::nullopt,
    };
}

std::optional<Pace> paceFrom(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QString state = object.value("state"_L1).toString();
    Pace pace;
    // An unknown state gives no pace whatever the other fields hold, so `plain` leaves the pace
    // line out.
    if (state == u"exhausted")
        pace.state = Pace::State::exhausted;
    else if (state == u"runsOut")
        pace.state = Pace::State::runsOut;
    else if (state == u"lasts")
        pace.state = Pace::State::lasts;
    else
        return std::nullopt;
    pace.plannedRemainingPercent = optionalDouble(object.value("plannedRemainingPercent"_L1));
    pace.projectedExhaustionAt = optionalInstant(object.value("projectedExhaustionAt"_L1));
    return pace;
}

// The document's entries that are shown, in its order.
QList<QJsonObject> shownEntries(const QJsonObject &document)
{
    QList<QJsonObject> entries;
    for (const QJsonValue &entry : document.value("providers"_L1).toArray()) {
        // An entry without a `visible` flag reads as false and is left out.
        if (entry.toObject().value("visible"_L1).toBool())
            entries << entry.toObject();
    }
    return entries;
}

// The smallest reading together with the section it belongs to. Both pointers lead into the list
// given to `lowest`, so a value of this type must not outlive that list or a change to it.
struct Lowest {
    const Section *section;
    const QuotaReading *reading;
    double percent;
};

// The first of the smallest finite percentages over the shown accounts.
std::optional<Lowest> lowest(const QList<Section> &shown)
{
    std::optional<Lowest> found;
    for (const Section &section : shown) {
        for (const QuotaReading &reading : section.snapshot.readings) {
            const std::optional<double> percent = reading.remainingPercent;
            // The strict comparison keeps the earlier reading when two are equal. The check for
            // finite values must stay: a NaN taken first would never be replaced, because no
            // number compares as less than it.
            if (percent && std::isfinite(*percent) && (!found || *percent < found->percent))
                found = Lowest{&section, &reading, *percent};
        }
    }
    return found;
}

// One line of a tooltip: a server's text may hold line breaks and control characters.
QString tooltipLine(const QString &text)
{
    constexpr qsizetype limit = 80;
    // The order matters: `simplified` first folds line breaks and tabs into single spaces, and
    // only the control characters left over become U+FFFD.
    QString line = Escaping::printable(text.simplified());
    if (line.size() <= limit)
        return line;
    // One place is kept for the ellipsis, so a cut line has at most 79 code units of text and 80
    // in all.
    qsizetype cut = limit - 1;
    // If the last unit kept were the first half of a surrogate pair, the cut would leave half a
    // character, so it moves back by one.
    if (line.at(cut - 1).isHighSurrogate())
        --cut;
    // Spaces before the cut go too, so that the ellipsis follows a letter directly.
    while (cut > 0 && line.at(cut - 1).isSpace())
        --cut;
    return line.left(cut) + u'…';
}

QString titleOf(const QString &id)
{
    // An identifier that matches no known provider is shown as it stands, so its entry still has a
    // heading.
    const std::optional<QuotaProvider> provider = QuotaProviders::fromRawValue(id);
    return provider ? QuotaProviders::title(*provider) : id;
}

} // namespace

std::optional<qint64> summaryPercent(const QList<QuotaReading> &readings)
{
    return roundedMinimum(percents(readings));
}

QString summaryValue(const QList<QuotaReading> &readings)
{
    const QList<double> shares = percents(readings);
    if (!shares.isEmpty()) {
        // Once any percentage exists, amounts are not consulted: a smallest percentage without a
        // whole-number form gives a dash.
        const auto value = roundedMinimum(shares);
        return value ? QString::number(*value) + u'%' : u"—"_s;
    }
    QList<double> amounts;
    for (const QuotaReading &reading : readings) {
        if (reading.remainingAmount)
            amounts << *reading.remainingAmount;
    }
    // Reached only when no reading has a percentage. Amounts of 250 and 30 give "30 ks"; with no
    // amounts either, the dash below is used.
    if (const auto value = roundedMinimum(amounts))
        return QString::number(*value) + u" ks"_s;
    return u"—"_s;
}

QString accountTitle(QuotaProvider provider, const QString &accountName)
{
    const QString title = QuotaProviders::title(provider);
    return accountName.isEmpty() ? title : title + u" · "_s + accountName;
}

QString summary(const QList<Section> &shown)
{
    // Three parallel lists share one index per provider, in order of first appearance, so an entry
    // must be added to all of them together.
    QList<QuotaProvider> providers;
    QStringList labels;
    QList<QList<QuotaReading>> readings;
    for (const Section &section : shown) {
        // Accounts of one provider are pooled under the label of its first section: with 42 left
        // in one and 17 in the other, the provider shows a single "17%".
        qsizetype index = providers.indexOf(section.provider);
        if (index < 0) {
            index = providers.size();
            providers << section.provider;
            labels << section.label;
            readings.append(QList<QuotaReading>());
        }
        readings[index] << section.snapshot.readings;
    }
    QStringList pieces;
    for (qsizetype i = 0; i < providers.size(); ++i)
        pieces << labels[i] + u' ' + summaryValue(readings[i]);
    // With no sections shown, the program's name stands in, so the text is not empty.
    return pieces.isEmpty() ? u"Quotaglass"_s : pieces.join(u" · "_s);
}

QStringList paceTooltipLines(const QList<Section> &shown, const QDateTime &now)
{
    QStringList lines;
    for (const Section &section : shown) {
        // The pace is worked out from the moment the readings were observed, so a section without
        // that moment has none.
        if (!section.snapshot.observedAt)
            continue;
        for (const QuotaReading &reading : section.snapshot.readings) {
            const std::optional<Pace> pace = PaceRule::pace(reading, *section.snapshot.observedAt, now);
            if (!pace)
                continue;
            // ReadingText gives a line only for a reading that runs out before its reset; those
            // that last or are already exhausted add nothing.
            if (std::optional<QString> line =
                    ReadingText::paceTooltipLine(section.provider, section.accountName, reading, *pace, now))
                lines << *line;
        }
    }
    return lines;
}

QString tooltip(const QString &summary, const QStringList &lines)
{
    return (QStringList{summary} + lines).join(u'\n');
}

bool isStale(const QDateTime &observedAt, const QDateTime &now)
{
    // Data exactly at the limit still count as fresh. An observation later than `now` gives a
    // negative age and is not stale either.
    return observedAt.msecsTo(now) > staleAfterMsecs;
}

QStringList troubleLines(const QList<Section> &shown, const QDateTime &now)
{
    QStringList lines;
    for (const Section &section : shown) {
        const ProviderSnapshot &snapshot = section.snapshot;
        QString trouble;
        // An error that does not count as trouble silences the section altogether, because the age
        // check below applies only where there is no error.
        if (snapshot.error && section.errorIsTrouble)
            trouble = *snapshot.error;
        else if (!snapshot.error && snapshot.observedAt && isStale(*snapshot.observedAt, now) &&
                 !section.heldBack)
            trouble = u"údaje starší než 10 min"_s;
        // The whole line, account name included, goes through the cut to 80 units, so a long error
        // loses its end and not the account it belongs to, as the title comes first.
        if (!trouble.isEmpty())
            lines << tooltipLine(accountTitle(section.provider, section.accountName) + u": "_s + trouble);
    }
    return lines;
}

QStringList heldBackLines(const QList<Section> &shown, const QDateTime &now)
{
    QStringList lines;
    for (const Section &section : shown) {
        const ProviderSnapshot &snapshot = section.snapshot;
        // The counterpart of the age check in troubleLines: it asks for `heldBack` where that one
        // refuses it, so a section gets a line from at most one of the two functions.
        if (section.heldBack && !snapshot.error && snapshot.observedAt && isStale(*snapshot.observedAt, now))
            lines << tooltipLine(accountTitle(section.provider, section.accountName) +
                                 u": údaje starší než 10 min — úsporné obnovování"_s);
    }
    return lines;
}

std::optional<qint64> lowestPercent(const QList<Section> &shown)
{
    const std::optional<Lowest> found = lowest(shown);
    return found ? roundedMinimum({found->percent}) : std::nullopt;
}

std::optional<QString> headline(const QList<Section> &shown, const QDateTime &now)
{
    const std::optional<Lowest> found = lowest(shown);
    // The value found is finite but may still exceed the whole-number range; then there is no
    // headline.
    const std::optional<qint64> percent = found ? roundedMinimum({found->percent}) : std::nullopt;
    if (!percent)
        return std::nullopt;
    // The provider once, then the account, then the reading, as the tooltip's other lines name them.
    QString text = u"Nejméně: "_s +
                   ReadingText::readingTitle(found->section->provider, found->section->accountName,
                                             found->reading->name) +
                   u' ' + QString::number(*percent) + u" %"_s;
    // The reset is that of the lowest reading itself, not the nearest among all readings.
    if (found->reading->resetsAt)
        text += u", obnovení "_s + DateText::moment(*found->reading->resetsAt, now);
    return Escaping::printable(text);
}

// Works from the JSON document alone: a heading for each shown entry, its readings indented by two
// spaces, their pace by four, and the document's own summary last.
QString plain(const QJsonObject &document, const QDateTime &now)
{
    QStringList lines;
    for (const QJsonObject &entry : shownEntries(document)) {
        const QJsonValue name = entry.value("account"_L1).toObject().value("name"_L1);
        lines << titleOf(entry.value("id"_L1).toString()) +
                     (name.isString() ? u" · "_s + name.toString() : QString());
        for (const QJsonValue &value : entry.value("readings"_L1).toArray()) {
            const QuotaReading reading = readingFrom(value.toObject());
            // Value, amount and reset are each optional, and joining a list avoids stray
            // separators when one is absent.
            QStringList parts{reading.name};
            if (const auto text = ReadingText::value(reading))
                parts << *text;
            if (const auto amount = ReadingText::amountLine(reading))
                parts << *amount;
            if (const auto reset = ReadingText::resetLine(reading, now))
                parts << *reset;
            lines << u"  "_s + parts.join(u" · "_s);
            if (const std::optional<Pace> pace = paceFrom(value.toObject().value("pace"_L1)))
                lines << u"    "_s + ReadingText::paceLine(*pace, reading, now).text;
        }
        // The error takes precedence, so a detail is printed only for an entry without one.
        if (const QJsonValue error = entry.value("error"_L1); error.isString())
            lines << u"  "_s + error.toString();
        else if (const QJsonValue detail = entry.value("detail"_L1); detail.isString())
            lines << u"  "_s + detail.toString();
    }
    lines << document.value("summary"_L1).toString();
    // Cleaning is done line by line before the join, because `printable` would replace the joining
    // line breaks as well. A break inside a server's text therefore cannot start a line of its
    // own.
    for (QString &line : lines)
        line = Escaping::printable(line);
    return lines.join(u'\n');
}

QJsonObject waybar(const QJsonObject &document, const QDateTime &now)
{
    // Kept unrounded, so that the class follows the same thresholds as ReadingText: at 10.4 the
    // module says "warning" with a percentage of 10.
    std::optional<double> smallest;
    bool runsOutSoon = false;
    for (const QJsonObject &entry : shownEntries(document)) {
        for (const QJsonValue &value : entry.value("readings"_L1).toArray()) {
            const QJsonValue percent = value.toObject().value("remainingPercent"_L1);
            if (percent.isDouble() && std::isfinite(percent.toDouble()) &&
                (!smallest || percent.toDouble() < *smallest))
                smallest = percent.toDouble();
            // Running out within the hour at the present pace counts as critical whatever is left.
            const std::optional<Pace> pace = paceFrom(value.toObject().value("pace"_L1));
            // A projected moment already past gives a negative span and counts too. The pace's
            // state is not consulted, only its projection.
            if (pace && pace->projectedExhaustionAt && now.secsTo(*pace->projectedExhaustionAt) <= 3600)
                runsOutSoon = true;
        }
    }
    QString level = u"normal"_s;
    // The order settles overlaps: running out soon makes the module critical even at 80 percent or
    // with no percentage known, so "unknown" is left for the case with neither.
    if ((smallest && ReadingText::level(*smallest) == ReadingText::Level::critical) || runsOutSoon)
        level = u"critical"_s;
    else if (smallest && ReadingText::level(*smallest) == ReadingText::Level::warning)
        level = u"warning"_s;
    else if (!smallest)
        level = u"unknown"_s;
    // Control characters are replaced before the markup is escaped. The tooltip takes the output
    // of `plain` without a second pass of `printable`, which would destroy its line breaks.
    QJsonObject module{
        {u"text"_s, Escaping::markup(Escaping::printable(document.value("summary"_L1).toString()))},
        {u"tooltip"_s, Escaping::markup(plain(document, now))},
        {u"class"_s, level},
    };
    // A bar draws a gauge from the percentage; with none known it draws none rather than a full one.
    if (smallest)
        module.insert(u"percentage"_s, qint64(std::round(*smallest)));
    return module;
}

} // namespace StatusText
