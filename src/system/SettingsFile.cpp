// SPDX-License-Identifier: MIT
#include "SettingsFile.h"

#include "FileOperations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Every file QSettings reads for this application: the user's own and the system's, each as the
// application's file and the organisation's.
QStringList readPaths()
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    folders << QLibraryInfo::path(QLibraryInfo::SettingsPath);
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QStringList paths;
    for (const QString &folder : std::as_const(folders)) {
        if (folder.isEmpty())
            continue;
        paths << folder + u'/' + organization + u'/' + application + u".conf"_s
              << folder + u'/' + organization + u".conf"_s;
    }
    paths.removeDuplicates();
    return paths;
}

} // namespace

SettingsFile::SettingsFile(Use use)
{
    for (const QString &path : readPaths()) {
        const auto regular = FileOperations::checkRegularFile(path);
        if (regular || regular.error() == ENOENT || regular.error() == ENOTDIR)
            continue;
        std::fprintf(stderr, "quotaglass: %s is not a regular file; the default settings apply this time.\n",
                     qPrintable(path));
        // Without even a temporary folder there is nowhere harmless to keep them: read as usual.
        m_defaults = std::make_unique<QTemporaryDir>();
        if (m_defaults->isValid()) {
            m_settings =
                std::make_unique<QSettings>(m_defaults->filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
            return;
        }
        break;
    }
    m_settings = std::make_unique<QSettings>();
    if (use == Use::writing) {
        // QSettings keeps the mode of a file that exists.
        const QString path = m_settings->fileName();
        if (FileOperations::makePrivatePath(QFileInfo(path).path()))
            (void)FileOperations::writeWithoutReplacing(path, QByteArray(), 0600);
    }
}
