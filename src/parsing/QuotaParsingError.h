// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Tells two parsing failures apart and declares their conversion to text.
enum class QuotaParsingError { unexpectedFormat, noQuotas };

QString description(QuotaParsingError error);
