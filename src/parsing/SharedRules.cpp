// SPDX-License-Identifier: MIT
#include "QuotaParser.h"

#include "DateText.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

using namespace Qt::StringLiterals;

namespace QuotaParser {

namespace {

// Turns loosely typed JSON values and text into checked numbers, dates and minute counts, and
// builds the titles, names and ordering used for quotas. Input that fails a check comes back as an
// empty optional, so callers decide what absence means; percentages are clamped instead. Dates are
// read by a strict cursor, converted to days since 1970 by integer arithmetic and returned in UTC.
// The functions share no changing state: the locale and the word table are built on first use and
// then only read.
locale_t cLocale()
{
    // Created once and never freed: strtod_l needs it for the whole process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil-days algorithm).
qint64 daysFromCivil(qint64 year, unsigned month, unsigned day)
{
    // January and February count as part of the year before, which puts the leap day at the very
    // end of the shifted year.
    year -= month <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // belongs to era -1, not 0.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    // Months are renumbered from March as 0, so 1 March is day 0 and 1 January is day 306.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1 January 1970 the shifted year is 1969: era 4,
    // year 369 and day 135080 of the era, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + qint64(dayOfEra) - 719468;
}

// The month must be 1 to 12, since it indexes the table; date() tests that range before calling.
unsigned daysInMonth(int year, int month)
{
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

// A reader over the text that only ever accepts ASCII digits and the exact separators.
struct Cursor {
    // A view, not a copy: the string passed in must outlive the cursor.
    QStringView text;
    qsizetype position = 0;

    bool atEnd() const { return position >= text.size(); }
    // Moves on only when the character matches, so a caller can try one separator after another at
    // the same place.
    bool take(char16_t c)
    {
        if (atEnd() || text[position] != c)
            return false;
        ++position;
        return true;
    }
    // Reads exactly count digits. On failure the position may already have passed some of them, so
    // a failed multi-digit read cannot be retried from the same place.
    bool digits(int count, int &value)
    {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (atEnd())
                return false;
            const char16_t c = text[position].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
            ++position;
        }
        return true;
    }
};

constexpr double maxEpochMilliseconds = 8.64e15; // ±100,000,000 days around 1970

} // namespace

std::optional<double> doubleValue(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    // Null, arrays, objects and undefined values fall through these tests and yield nothing.
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (!value.isString())
        return std::nullopt;

    const QByteArray bytes = value.toString().toUtf8();
    // strtod skips leading white space and reports an empty string as fully consumed, so both are
    // turned away here. Trailing space fails the end check below: "12.5" is read, " 12.5" and
    // "12.5 " are not.
    if (bytes.isEmpty() || isCSpace(bytes.front()))
        return std::nullopt;
    char *end = nullptr;
    // strtod also accepts "inf" and "nan" and returns infinity on overflow, so the result need not
    // be finite; later steps such as instantFromEpochSeconds() test for that themselves.
    const double result = strtod_l(bytes.constData(), &end, cLocale());
    // Compared with the byte count, not strlen, so an embedded NUL cannot end the literal early.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return result;
}

std::optional<QDateTime> date(const QString &text)
{
    Cursor in{text};
    int year, month, day, hour, minute, second;
    // Fields have fixed widths, so a one-digit month or a lower-case "t" ends the parse.
    if (!in.digits(4, year) || !in.take(u'-') || !in.digits(2, month) || !in.take(u'-') ||
        !in.digits(2, day) || !in.take(u'T') || !in.digits(2, hour) || !in.take(u':') ||
        !in.digits(2, minute) || !in.take(u':') || !in.digits(2, second))
        return std::nullopt;
    // The month is tested before daysInMonth() uses it as an index. 29 February passes only in
    // leap years, and hour 24 and second 60 are refused.
    if (month < 1 || month > 12 || day < 1 || unsigned(day) > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;

    int milliseconds = 0;
    if (in.take(u'.')) {
        // Real endpoints send one to nine digits; digits beyond milliseconds are dropped.
        int count = 0;
        int digit = 0;
        // Digits are taken one at a time because their number varies; a failed single-digit read
        // leaves the cursor where it was.
        while (count < 9 && in.digits(1, digit)) {
            if (count < 3)
                milliseconds = milliseconds * 10 + digit;
            ++count;
        }
        // A point with no digit after it, or a tenth digit, makes the whole date invalid.
        if (count == 0 || (!in.atEnd() && text[in.position].isDigit()))
            return std::nullopt;
        // Short fractions are scaled up to milliseconds: ".5" is read as 5 and becomes 500, while
        // ".1239" has already stopped at 123.
        for (int i = count; i < 3; ++i)
            milliseconds *= 10;
    }

    int offsetMinutes = 0;
    // A zone is required: either "Z" or a signed offset with a colon, such as "+02:00", which
    // gives 120 minutes.
    if (!in.take(u'Z')) {
        int sign = 0;
        if (in.take(u'+'))
            sign = 1;
        else if (in.take(u'-'))
            sign = -1;
        int offsetHours, offsetMins;
        if (sign == 0 || !in.digits(2, offsetHours) || !in.take(u':') || !in.digits(2, offsetMins) ||
            offsetHours > 23 || offsetMins > 59)
            return std::nullopt;
        offsetMinutes = sign * (offsetHours * 60 + offsetMins);
    }
    // Anything left after the zone makes the text invalid.
    if (!in.atEnd())
        return std::nullopt;

    const qint64 days = daysFromCivil(year, unsigned(month), unsigned(day));
    const qint64 secondsOfDay = qint64(hour) * 3600 + minute * 60 + second;
    // The offset is subtracted because local time runs ahead of UTC when it is positive: 12:00 at
    // +02:00 is 10:00 UTC.
    const qint64 epochMs = (days * 86400 + secondsOfDay - qint64(offsetMinutes) * 60) * 1000 + milliseconds;
    return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC);
}

std::optional<QDateTime> instantFromEpochSeconds(double seconds)
{
    // NaN and infinity survive the rounding, and a product that overflows becomes infinite, so one
    // check covers them all before the cast to an integer, which would be undefined for such
    // values.
    const double milliseconds = std::round(seconds * 1000.0);
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > maxEpochMilliseconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC);
}

QString windowTitle(qint64 minutes)
{
    // The largest unit that divides evenly wins: 10080 minutes are passed on as 7 days, 300 give
    // "5 h" and 90 stay "90 min". Zero and negative counts end up in minutes.
    if (minutes >= 1440 && minutes % 1440 == 0)
        return DateText::days(minutes / 1440);
    if (minutes >= 60 && minutes % 60 == 0)
        return QString::number(minutes / 60) + u" h"_s;
    return QString::number(minutes) + u" min"_s;
}

// "gemini-5h" becomes "Gemini 5 hodin". Runs of separators shrink to one space, those at the ends
// vanish, and an identifier made only of separators gives an empty string.
QString prettyQuotaName(const QString &identifier)
{
    // One pass over the pieces between separators; only pieces as long as a table word are
    // lower-cased to be looked up, the rest are copied as written.
    static const std::pair<QString, QString> words[] = {
        {u"gemini"_s, u"Gemini"_s},  {u"gpt"_s, u"GPT"_s},     {u"claude"_s, u"Claude"_s},
        {u"weekly"_s, u"týdenní"_s}, {u"daily"_s, u"denní"_s}, {u"5h"_s, u"5 hodin"_s},
    };
    const auto isSeparator = [](QChar c) { return c == u'_' || c == u'-' || c == u' '; };
    QString result;
    result.reserve(identifier.size() + 8);
    const qsizetype size = identifier.size();
    for (qsizetype start = 0; start < size;) {
        if (isSeparator(identifier[start])) {
            ++start;
            continue;
        }
        qsizetype end = start;
        while (end < size && !isSeparator(identifier[end]))
            ++end;
        const QStringView piece = QStringView(identifier).sliced(start, end - start);
        if (!result.isEmpty())
            result += u' ';
        const QString *replacement = nullptr;
        // Six is the length of the longest table word; adding a longer one means raising this
        // limit, or it will never match.
        if (piece.size() <= 6) {
            const QString lower = piece.toString().toLower();
            for (const auto &[word, text] : words) {
                if (lower == word) {
                    replacement = &text;
                    break;
                }
            }
        }
        if (replacement)
            result += *replacement;
        else
            result += piece;
        start = end;
    }
    return result;
}

bool codePointLess(const QString &a, const QString &b)
{
    // Surrogates sort above U+E000..U+FFFF in code-point order but below them in UTF-16 order.
    auto weight = [](char16_t unit) -> unsigned {
        // Swaps the two ranges: U+E000 to U+FFFF move down to 0xD800 to 0xF7FF and surrogates move
        // up to 0xF800 to 0xFFFF. U+FF5E thus weighs 0xF75E and sorts before a lead surrogate
        // 0xD83D, which weighs 0xF83D.
        if (unit >= 0xE000)
            return unit - 0x800u;
        if (unit >= 0xD800)
            return unit + 0x2000u;
        return unit;
    };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y)
            return weight(x) < weight(y);
    }
    // With no difference in the common part, the shorter string sorts first and equal strings are
    // not less, as a strict ordering for std::sort requires.
    return a.size() < b.size();
}

double clampPercent(double value)
{
    // Written as a negation because each comparison with NaN is false; "value < 0.0" would let NaN
    // through.
    if (!(value >= 0.0))
        return 0.0;
    return std::min(value, 100.0);
}

// 0.5 becomes 50 and 1.3 becomes 100. An absent fraction stays absent, while a NaN one becomes 0.
std::optional<double> percentFromFraction(std::optional<double> fraction)
{
    // WORKAROUND: GCC 12 warns "may be used uninitialized" on the conditional-operator form.
    return fraction.transform([](double value) { return clampPercent(value * 100.0); });
}

std::optional<qint64> truncatedMinutes(double minutes)
{
    // Non-finite lengths and those beyond any window cannot be a minute count; they count as absent.
    constexpr double limit = double(longestWindowMinutes);
    // The range is tested before the cast, which would be undefined for a value too large for the
    // integer. The limit itself is allowed, and negative lengths within it pass.
    if (!std::isfinite(minutes) || minutes > limit || minutes < -limit)
        return std::nullopt;
    // The fraction is dropped towards zero: 59.9 gives 59 and -0.5 gives 0.
    return qint64(std::trunc(minutes));
}

std::optional<QDateTime> dateMember(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    // A missing member reads as an undefined value, so it takes this exit too.
    if (!value.isString())
        return std::nullopt;
    return date(value.toString());
}

} // namespace QuotaParser
