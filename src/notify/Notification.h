// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// One desktop notification the rule decided to send.
struct Notification {
    enum class Kind { low, runsOut, back };

    // Provider and reading; a later notification about the same reading replaces the earlier one.
    QString readingKey;
    Kind kind = Kind::low;
    QString summary;
    QString body; // plain text; the client escapes it where the server reads markup
    bool critical = false;

    friend bool operator==(const Notification &, const Notification &) = default;
};
