// SPDX-License-Identifier: MIT
#include "SettingsFile.h"

#include "FileOperations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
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

bool moved(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool holdsTheSame(QSettings &meant, QSettings &read)
{
    QStringList keys = meant.allKeys();
    QStringList readKeys = read.allKeys();
    keys.sort();
    readKeys.sort();
    if (read.status() != QSettings::NoError || readKeys != keys)
        return false;
    return std::all_of(keys.cbegin(), keys.cend(), [&](const QString &key) {
        return meant.value(key).toString() == read.value(key).toString();
    });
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

std::expected<void, SettingsEditFailure> editSettings(const QSettings &settings,
                                                      const std::function<bool(QSettings &)> &step)
{
    const SettingsLock lock(settings);
    if (!lock.isLocked())
        return std::unexpected(SettingsEditFailure::busy);
    // Like QSettings itself, write where the links end.
    const auto target = FileOperations::finalTarget(settings.fileName());
    if (!target)
        return std::unexpected(SettingsEditFailure::notWritten);
    const auto regular = FileOperations::checkRegularFile(*target);
    if (!regular && regular.error() != ENOENT)
        return std::unexpected(SettingsEditFailure::notWritten);
    QByteArray contents;
    if (regular) {
        QFile file(*target);
        if (!file.open(QIODevice::ReadOnly))
            return std::unexpected(SettingsEditFailure::notWritten);
        contents = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return std::unexpected(SettingsEditFailure::notWritten);
    }
    const mode_t mode = FileOperations::modeOf(*target).value_or(0600);

    // The process id and a count make a name this process has never used; a copy left by a killed
    // process that had this id is no one's now (the lock is ours).
    static std::atomic<unsigned> edits;
    const QFileInfo info(*target);
    const QString copy = info.path() + u"/."_s + info.fileName() +
                         u".edit-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(++edits);
    QFile::remove(copy);
    const auto copied = FileOperations::writeWithoutReplacing(copy, contents, mode);
    if (!copied || !*copied)
        return std::unexpected(SettingsEditFailure::notWritten);
    // QSettings counts a short write (a full disk) as success: what it wrote is read back under a
    // name not read before either, and only that file replaces the preferences.
    const QString checked = copy + u"-written"_s;
    const auto removeCopies = qScopeGuard([&] {
        QFile::remove(copy);
        QFile::remove(checked);
    });
    QSettings edited(copy, QSettings::IniFormat);
    if (edited.status() != QSettings::NoError)
        return std::unexpected(SettingsEditFailure::notWritten);
    if (!step(edited))
        return {};
    edited.sync();
    if (edited.status() != QSettings::NoError || !moved(copy, checked))
        return std::unexpected(SettingsEditFailure::notWritten);
    QSettings written(checked, QSettings::IniFormat);
    if (!holdsTheSame(edited, written) || !moved(checked, *target))
        return std::unexpected(SettingsEditFailure::notWritten);
    return {};
}
