// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

enum class BridgeError { notConnected, noSignal, pythonMissing, existingHook, invalidSettings };

QString description(BridgeError error);
