// SPDX-License-Identifier: MIT
#pragma once

#include "ProviderDescriptor.h"

const ProviderDescriptor &antigravityDescriptor();
