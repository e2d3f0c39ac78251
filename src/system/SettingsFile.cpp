// SPDX-License-Identifier: MIT
#include "SettingsFile.h"

#include "FileOperations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// A step holds the lock for milliseconds; this long only a stopped or hung holder keeps it.
constexpr std::chrono::seconds lockWait(15);

// The tray's preferences: the writes QSettings makes by itself, after a change and as it goes,
// wait for the lock like every other writer's.
class LockedSettings : public QSettings {
public:
    using QSettings::QSettings;
    ~LockedSettings() override
    {
        const SettingsLock lock(*this);
        sync();
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::UpdateRequest)
            return QSettings::event(event);
        const SettingsLock lock(*this);
        return QSettings::event(event);
    }
};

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
    m_settings = use == Use::writing ? std::make_unique<LockedSettings>() : std::make_unique<QSettings>();
    if (use == Use::writing) {
        // QSettings keeps the mode of a file that exists.
        const QString path = m_settings->fileName();
        if (FileOperations::makePrivatePath(QFileInfo(path).path()))
            (void)FileOperations::writeWithoutReplacing(path, QByteArray(), 0600);
    }
}

SettingsLock::SettingsLock(const QSettings &settings) : m_lock(settings.fileName() + u".edit.lock"_s)
{
    // The command may be the first to write: the folder QSettings would make is made private here.
    if (FileOperations::makePrivatePath(QFileInfo(settings.fileName()).path()))
        m_lock.tryLock(lockWait);
}
