// SPDX-License-Identifier: MIT
#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace AppPaths {

// Works out where each file, folder and socket lives, from the environment and home folder at the
// moment of each call; nothing is cached or created. The data files and the fallback socket all
// hang off this folder, so a changed XDG_DATA_HOME moves them together. The main socket depends on
// runtimeFolder() instead, and its lock takes its path from the socket's.
QString dataFolder()
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        return defaultDataFolder();
    // cleanPath drops a trailing slash, so "/srv/data/" gives "/srv/data/Quotaglass".
    return QDir::cleanPath(dataHome) + u"/Quotaglass"_s;
}

QString defaultDataFolder()
{
    return QDir::homePath() + u"/.local/share/Quotaglass"_s;
}

QString preferencesFile()
{
    // The same base QSettings takes for its user scope.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/Quotaglass/Quotaglass.conf"_s;
}

QString historyFile()
{
    return dataFolder() + u"/history.sqlite3"_s;
}

QString notificationStateFile()
{
    return dataFolder() + u"/notifications.json"_s;
}

QString bridgeSnapshotFile()
{
    return dataFolder() + u"/antigravity.json"_s;
}

QString telemetryClientIdFile()
{
    return dataFolder() + u"/telemetry-client-id"_s;
}

QString geminiInstallationFile()
{
    return dataFolder() + u"/gemini-installation.json"_s;
}

QString autostartEntry()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString configHome =
        QDir::isAbsolutePath(configured) ? configured : QDir::homePath() + u"/.config"_s;
    return configHome + u"/autostart/dev.quotaglass.Quotaglass.desktop"_s;
}

QString runtimeFolder()
{
    // As the base directory specification has it: ours, and no other user may add to it.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat status {};
    // 022 covers the write bits of group and others: mode 0700 passes, 0770 leaves 020 and is
    // refused.
    if (!runtime.startsWith(u'/') || ::stat(QFile::encodeName(runtime).constData(), &status) != 0 ||
        !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 022) != 0)
        return {};
    return runtime;
}

QString privateTemporaryFolder()
{
    // The temporary folder is shared, so the user id keeps the names of different users apart.
    return QDir::tempPath() + u"/dev.quotaglass.Quotaglass-"_s + QString::number(::getuid());
}

QString instanceSocket()
{
    const QString runtime = runtimeFolder();
    if (runtime.isEmpty())
        return privateTemporaryFolder() + u"/instance"_s;
    return runtime + u"/dev.quotaglass.Quotaglass-"_s + QString::number(::getuid());
}

QString instanceSocketInDataFolder()
{
    // Named for the machine, as a home may be shared.
    return dataFolder() + u"/instance-"_s + QSysInfo::machineHostName().replace(u'/', u'_');
}

QString instanceSocketLock()
{
    // Follows whichever folder instanceSocket() picks; the data folder's socket has no part in it.
    return instanceSocket() + u".lock"_s;
}

} // namespace AppPaths
