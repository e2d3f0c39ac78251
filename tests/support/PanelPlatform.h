// SPDX-License-Identifier: MIT
#pragma once

#include "LoginItemManaging.h"
#include "TelemetryBackend.h"

#include <QStringList>

// The two platform services the panel reaches, answering what a test sets and recording what it is asked.
struct ScriptedLogin : LoginItemManaging {
    LoginItemStatus current = LoginItemStatus::enabled;
    int reads = 0;
    LoginItemStatus status() const override
    {
        ++const_cast<ScriptedLogin *>(this)->reads;
        return current;
    }
    std::expected<void, QString> registerItem() override { return {}; }
    std::expected<void, QString> unregisterItem() override { return {}; }
    void openSystemSettings() override {}
};

struct RecordingBackend : TelemetryBackend {
    bool configures = true;
    QStringList events;
    bool configure() override { return configures; }
    void setCollection(bool, bool) override {}
    void resetAnalytics() override {}
    void deleteUnsentReports() override {}
    void log(TelemetryEvent event) override { events << eventName(event); }
    void recordDiagnosticTest() override {}
};
