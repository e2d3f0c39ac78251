// SPDX-License-Identifier: MIT
#pragma once

// Where the running tray application is found on the session bus, by itself and by the commands.
namespace TrayBus {

inline constexpr auto name = "dev.quotaglass.Quotaglass";
inline constexpr auto objectPath = "/dev/quotaglass/Quotaglass";
inline constexpr auto interfaceName = "dev.quotaglass.Quotaglass1";

} // namespace TrayBus
