// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The events that can be logged, named for sending by eventName().
enum class TelemetryEvent { appStarted, dashboardOpened, settingsOpened, manualRefresh, diagnosticTest };

QString eventName(TelemetryEvent event);
