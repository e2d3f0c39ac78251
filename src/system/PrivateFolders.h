// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <expected>

// Folders of ours: readable by the user alone from the moment they exist, whatever the umask.
namespace PrivateFolders {

struct Failure {
    QString path; // the folder that could not be made
    int error;    // its errno value
};

// Creates `path` and whatever of its parents is missing, each new folder with mode 0700; folders
// that exist keep their mode. Fails when `path` ends up being no folder.
std::expected<void, Failure> make(const QString &path);

} // namespace PrivateFolders
