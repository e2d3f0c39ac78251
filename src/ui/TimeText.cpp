// SPDX-License-Identifier: MIT
#include "TimeText.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace TimeText {

// Turns instants and durations into text for a given locale. Clock times go through Qt's locale
// data, while durations are reduced to one whole unit and worded by ICU. Successive duration calls
// share one static formatter, rebuilt when the locale changes.
QString timeOfDay(const QDateTime &instant, const QLocale &locale)
{
    return locale.toString(instant.toLocalTime().time(), QLocale::ShortFormat);
}

QString ago(qint64 seconds, const QLocale &locale)
{
    // Main thread only, like every view.
    // The largest whole unit, as a relative-time formatter picks it.
    struct Step {
        qint64 seconds;
        URelativeDateTimeUnit unit;
    };
    // Must stay ordered from largest to smallest, as the loop stops at the first step that fits.
    static constexpr Step steps[] = {
        {365 * 86400, UDAT_REL_UNIT_YEAR}, {30 * 86400, UDAT_REL_UNIT_MONTH}, {7 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},        {3600, UDAT_REL_UNIT_HOUR},        {60, UDAT_REL_UNIT_MINUTE},
    };
    const qint64 magnitude = std::llabs(seconds);
    double amount = double(magnitude);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step &step : steps) {
        if (magnitude >= step.seconds) {
            // Integer division drops the rest: 5400 seconds give 1 hour, while 59 fit no step and
            // stay 59 seconds.
            amount = double(magnitude / step.seconds);
            unit = step.unit;
            break;
        }
    }
    // One formatter per locale: building one loads the locale's data, and every card needs one.
    static QString cachedLocale;
    static std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    UErrorCode status = U_ZERO_ERROR;
    if (!formatter || cachedLocale != locale.name()) {
        formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale(locale.name().toUtf8().constData()), nullptr, UDAT_STYLE_LONG,
            UDISPCTX_CAPITALIZATION_NONE, status);
        cachedLocale = locale.name();
        // A formatter that failed to build is dropped, so this call falls back to plain seconds
        // and the next one tries again.
        if (U_FAILURE(status))
            formatter.reset();
    }
    icu::UnicodeString text;
    // ICU takes the past as negative, so a positive age is negated.
    if (formatter)
        formatter->format(seconds >= 0 ? -amount : amount, unit, text, status);
    if (!formatter || U_FAILURE(status))
        return QString::number(seconds) + QStringLiteral(" s");
    // The length is passed along because ICU's buffer need not be null-terminated; both sides hold
    // UTF-16.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace TimeText
