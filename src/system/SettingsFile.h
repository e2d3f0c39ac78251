// SPDX-License-Identifier: MIT
#pragma once

#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>

#include <expected>
#include <functional>
#include <memory>

// The user's preferences, for the commands and the tray alike. QSettings reads its files as it is
// made and would wait forever on a FIFO there; anything but a regular file at one of its paths
// gives the defaults for this run instead, kept in a private temporary folder, and a line on
// standard error.
class SettingsFile {
public:
    // `writing`: for the tray, which stores preferences. QSettings would create the file and its
    // folder with the umask's modes; they are made private first. Each write it makes takes the
    // preferences' lock (SettingsLock).
    enum class Use { reading, writing };

    explicit SettingsFile(Use use = Use::reading);

    QSettings &settings() { return *m_settings; }

private:
    std::unique_ptr<QTemporaryDir> m_defaults;
    std::unique_ptr<QSettings> m_settings;
};

// Held for one read-check-write of the preferences, by every process that changes them: QSettings'
// own lock covers a single write, so two steps could both check before either writes. A lock file
// beside the preferences, apart from QSettings' own.
class SettingsLock {
public:
    explicit SettingsLock(const QSettings &settings);

    // False when another holder kept it past the wait (or its folder cannot be made).
    bool isLocked() const { return m_lock.isLocked(); }

private:
    QLockFile m_lock;
};

enum class SettingsEditFailure {
    busy, // another holder kept the lock past the wait
    notWritten,
};

// One read-check-write of the preferences under their lock, made on a private copy that this
// process has never read: QSettings marks what it read with the file's size and time, taken
// after the read, so a view read while another process replaced the file would pass for current.
// The copy replaces the preferences only once it is written whole. `step` returns whether to
// store what it changed; when it does not, nothing is written.
std::expected<void, SettingsEditFailure> editSettings(const QSettings &settings,
                                                      const std::function<bool(QSettings &)> &step);
