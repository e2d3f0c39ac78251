// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

// The program's own files: <prefix>/share/quotaglass beside <prefix>/bin, in an installation and
// in the build tree alike.
namespace Resources {

QString directory();
std::optional<QString> find(const QString &name, const QString &directory = Resources::directory());

} // namespace Resources
