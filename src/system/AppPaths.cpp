// SPDX-License-Identifier: MIT
#include "AppPaths.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace AppPaths {

QString dataFolder()
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        return defaultDataFolder();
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

} // namespace AppPaths
