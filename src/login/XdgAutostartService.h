// SPDX-License-Identifier: MIT
#pragma once

#include "LoginItemManaging.h"

// Start at login through the freedesktop autostart folder:
// $XDG_CONFIG_HOME/autostart/dev.quotaglass.Quotaglass.desktop.
class XdgAutostartService : public LoginItemManaging {
public:
    // `program` is what the entry starts; the running program when empty.
    explicit XdgAutostartService(QString program = {});

    // One argument quoted as the Desktop Entry specification asks, then escaped for a string value.
    static QString execValue(const QString &program);
    // The program an Exec value starts, or nothing when the value cannot be read.
    static std::optional<QString> programOf(const QString &execValue);

    LoginItemStatus status() const override;
    std::expected<void, QString> registerItem() override;
    std::expected<void, QString> unregisterItem() override;
    void openSystemSettings() override;

private:
    QString m_program;
};
