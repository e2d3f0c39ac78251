// SPDX-License-Identifier: MIT
#pragma once

#include "FetchError.h"

#include <QString>

// Carries the kind of a failure and, for a server error, its message. The factory functions leave
// the message empty for the other kinds, and equality compares both fields, so two server errors
// with different messages differ.
struct CodexError {
    enum class Kind { notFound, server, timedOut, connectionClosed, invalidData };

    Kind kind;
    QString serverMessage; // only for `server`

    static CodexError notFound() { return {Kind::notFound, {}}; }
    static CodexError server(const QString &message) { return {Kind::server, message}; }
    static CodexError timedOut() { return {Kind::timedOut, {}}; }
    static CodexError connectionClosed() { return {Kind::connectionClosed, {}}; }
    static CodexError invalidData() { return {Kind::invalidData, {}}; }

    friend bool operator==(const CodexError &, const CodexError &) = default;
};

QString description(const CodexError &error);
FetchError::Kind fetchErrorKind(const CodexError &error);
