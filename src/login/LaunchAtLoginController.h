// SPDX-License-Identifier: MIT
#pragma once

#include "LoginItemManaging.h"

#include <QObject>
#include <QSettings>

#include <memory>
#include <optional>

// Keeps the start-at-login registration in step with the user's wish. Main thread only.
class LaunchAtLoginController : public QObject {
    Q_OBJECT

public:
    // Its presence, not its value, tells applyDefaultIfNeeded that a choice has already been made.
    static inline const QString preferenceKey = QStringLiteral("launchAtLoginRequested");

    LaunchAtLoginController(std::unique_ptr<LoginItemManaging> service, QSettings &settings,
                            QObject *parent = nullptr);

    LoginItemStatus status() const { return m_status; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isRequested() const;
    bool needsApproval() const { return m_status == LoginItemStatus::requiresApproval; }
    QString statusMessage() const;

    void applyDefaultIfNeeded();
    void refreshStatus();
    void setEnabled(bool enabled);
    void openSystemSettings();

Q_SIGNALS:
    void changed();

private:
    void setErrorMessage(std::optional<QString> message);

    // Declared before m_status because the constructor's initializer for m_status calls this
    // service, and members are initialized in declaration order.
    std::unique_ptr<LoginItemManaging> m_service;
    // Held by reference, so the settings object must outlive the controller.
    QSettings &m_settings;
    // Last status read from the service; changes made outside show up after refreshStatus.
    LoginItemStatus m_status;
    std::optional<QString> m_errorMessage;
};
