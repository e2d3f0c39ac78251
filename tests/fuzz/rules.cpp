// SPDX-License-Identifier: MIT
// The shared number, date, title and name rules on arbitrary text.
#include "FuzzSupport.h"
#include "QuotaParser.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(bytes(data, size));
    (void)QuotaParser::doubleValue(text);
    if (const auto instant = QuotaParser::date(text)) {
        FUZZ_ASSERT(instant->isValid());
        // Qt has no year 0 and writes earlier years with a minus sign, which the rule rightly
        // refuses, so only instants from year 1 on can be read back from Qt's own text.
        if (instant->toUTC().date().year() >= 1)
            FUZZ_ASSERT(QuotaParser::date(instant->toUTC().toString(Qt::ISODateWithMs)) == instant);
    }
    const QString name = QuotaParser::prettyQuotaName(text);
    FUZZ_ASSERT(!name.startsWith(u' ') && !name.endsWith(u' ') && !name.contains(u"  "));
    if (size >= sizeof(qint64)) {
        qint64 minutes;
        std::memcpy(&minutes, data, sizeof minutes);
        FUZZ_ASSERT(!QuotaParser::windowTitle(minutes).isEmpty());
    }
    if (size >= sizeof(double)) {
        double seconds;
        std::memcpy(&seconds, data, sizeof seconds);
        if (const auto instant = QuotaParser::instantFromEpochSeconds(seconds))
            FUZZ_ASSERT(instant->isValid());
    }
    return 0;
}
