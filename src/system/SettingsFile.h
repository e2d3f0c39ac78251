// SPDX-License-Identifier: MIT
#pragma once

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// The user's preferences, for the commands and the tray alike. QSettings reads its files as it is
// made and would wait forever on a FIFO there; anything but a regular file at one of its paths
// gives the defaults for this run instead, kept in a private temporary folder, and a line on
// standard error.
class SettingsFile {
public:
    // `writing`: for the tray, which stores preferences. QSettings would create the file and its
    // folder with the umask's modes; they are made private first.
    enum class Use { reading, writing };

    explicit SettingsFile(Use use = Use::reading);

    QSettings &settings() { return *m_settings; }

private:
    std::unique_ptr<QTemporaryDir> m_defaults;
    std::unique_ptr<QSettings> m_settings;
};
