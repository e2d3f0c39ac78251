// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// A failure of the operating system (a launch, a file operation), shown with the system's own text.
struct PlatformError {
    QString message;

    friend bool operator==(const PlatformError &, const PlatformError &) = default;
};

inline QString description(const PlatformError &error)
{
    return error.message;
}
