// SPDX-License-Identifier: MIT
#pragma once

#include "FetchError.h"

#include <QString>

// Names the reasons why working with the bridge can fail.
enum class BridgeError { notConnected, noSignal, pythonMissing, existingHook, invalidSettings, notInstalled };

QString description(BridgeError error);
FetchError::Kind fetchErrorKind(BridgeError error);
