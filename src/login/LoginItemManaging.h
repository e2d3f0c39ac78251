// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <expected>

// Registration states of the start-at-login item; a service may report other numbers too.
enum class LoginItemStatus : int { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

// The platform's start-at-login mechanism, behind which the controller's logic stays the same.
class LoginItemManaging {
public:
    virtual ~LoginItemManaging() = default;
    virtual LoginItemStatus status() const = 0;
    // The error is the system's own description of the failure.
    virtual std::expected<void, QString> registerItem() = 0;
    virtual std::expected<void, QString> unregisterItem() = 0;
    virtual void openSystemSettings() = 0;
};
