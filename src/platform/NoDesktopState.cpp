// SPDX-License-Identifier: MIT
#include "DesktopState.h"

// Supplies the plain base class, whose flags stay false.
std::unique_ptr<DesktopState> DesktopState::platform(QObject *parent)
{
    return std::make_unique<DesktopState>(parent);
}
