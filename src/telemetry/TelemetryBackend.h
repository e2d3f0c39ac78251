// SPDX-License-Identifier: MIT
#pragma once

#include "TelemetryEvent.h"

// What the consent store may ask of the analytics and crash-report backend.
class TelemetryBackend {
public:
    virtual ~TelemetryBackend() = default;
    virtual bool configure() = 0;
    // Whether this build ships a configuration at all; without one there is nothing to mend.
    virtual bool hasConfiguration() const { return true; }
    virtual void setCollection(bool analytics, bool crashes) = 0;
    virtual void resetAnalytics() = 0;
    virtual void deleteUnsentReports() = 0;
    virtual void log(TelemetryEvent event) = 0;
    virtual void recordDiagnosticTest() = 0;
};
