// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Names the reasons why working with the bridge can fail.
enum class BridgeError { notConnected, noSignal, pythonMissing, existingHook, invalidSettings, notInstalled };

QString description(BridgeError error);
