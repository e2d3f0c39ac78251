// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>
#include <QString>

// npm installs `codex` as a node script, bin/codex.js of the @openai/codex package, that only
// finds the package's platform binary and replaces itself with it. Starting that binary directly
// spares a node start on every fetch.
namespace CodexShim {

struct Start {
    QString program;
    QProcessEnvironment environment;
};

// The binary the script at `executable` would start, and the environment it would give it on top
// of `environment`; `executable` and `environment` unchanged where it is no such script or its
// binary cannot be found exactly as the script finds it.
Start resolve(const QString &executable, const QProcessEnvironment &environment);

} // namespace CodexShim
