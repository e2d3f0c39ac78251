// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdio>

// Text on a C stream, in UTF-8.
namespace Print {

// `later`: left in the stream's buffer, so the rows of a long listing cost few writes.
enum class Flush { now, later };

void text(FILE *stream, const QString &text, Flush flush = Flush::now);

} // namespace Print
