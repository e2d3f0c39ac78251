// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QStringBuilder>

#include <libsecret/secret.h>

// What the tests put into a real keyring for the program to find, as Claude Code stores it.
namespace KeyringItems {

// Any schema will do: the program looks items up by their "service" attribute alone.
inline const SecretSchema *schema()
{
    static const SecretSchema result = [] {
        SecretSchema schema{};
        schema.name = "dev.quotaglass.test.ClaudeCode";
        schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return &result;
}

inline QByteArray record(const QByteArray &token)
{
    return R"({"claudeAiOauth":{"accessToken":")" + token + R"(","expiresAt":4102444800000}})";
}

} // namespace KeyringItems
