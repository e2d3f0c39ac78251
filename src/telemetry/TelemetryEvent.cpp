// SPDX-License-Identifier: MIT
#include "TelemetryEvent.h"

using namespace Qt::StringLiterals;

// Maps each event to the fixed name it is logged under; the switch has no default, so compilers
// can warn about an enumerator left without a case.
QString eventName(TelemetryEvent event)
{
    switch (event) {
    case TelemetryEvent::appStarted:
        return u"app_started"_s;
    case TelemetryEvent::dashboardOpened:
        return u"dashboard_opened"_s;
    case TelemetryEvent::settingsOpened:
        return u"settings_opened"_s;
    case TelemetryEvent::manualRefresh:
        return u"manual_refresh"_s;
    case TelemetryEvent::diagnosticTest:
        return u"diagnostic_test"_s;
    }
    Q_UNREACHABLE();
    return {};
}
