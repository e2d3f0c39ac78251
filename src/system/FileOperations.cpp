// SPDX-License-Identifier: MIT
#include "FileOperations.h"

#include "PrivateFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace FileOperations {

namespace {

// Reads small files without blocking and writes files by way of a locked temporary beside the
// target. Both writers get a complete, synced temporary from writeTemporary(), then give it the
// target's name with rename() or link(), and close its descriptor only afterwards. That descriptor
// carries the lock removeStaleTemporaries() tests, so a cleanup running in another process passes
// over a write in progress. Both readers open through openRegularFile(), which checks the file
// before and after opening.
constexpr int maximumLinkDepth = 40;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// A temporary being written, locked for as long as its writer lives.
struct Temporary {
    QString path;
    // Open and locked; whoever receives the struct must close it, which also drops the lock.
    int fd;
};

bool sameFile(const struct stat &a, const struct stat &b)
{
    // Inode numbers repeat between file systems, so the device has to match as well.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Creates a new file next to `path` with exactly `mode`, whatever the umask, and writes it whole.
// The lock tells a later cleanup that the file is still being written.
std::expected<Temporary, PlatformError> writeTemporary(const QString &path, const QByteArray &contents,
                                                       mode_t mode)
{
    // The same folder means the same file system, which rename() and link() both need.
    const QString folder = QFileInfo(path).path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A 64-bit number in base 36 has at most 13 characters from 0-9a-z, the form
        // removeStaleTemporaries() looks for. Change the two together.
        const QString temporary = folder + u"/."_s + QFileInfo(path).fileName() + u".tmp-"_s +
                                  QString::number(QRandomGenerator::system()->generate64(), 36);
        const int fd = ::open(encoded(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::unexpected(errorFor(path, errno));
        }
        struct stat opened {};
        struct stat named {};
        // A cleanup may have taken the file in the moment before the lock; then start again.
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &opened) != 0 ||
            ::stat(encoded(temporary).constData(), &named) != 0 || !sameFile(opened, named)) {
            ::close(fd);
            continue;
        }
        // open() applied the umask: 0666 under umask 022 came out as 0644. This sets the full
        // mode.
        bool ok = ::fchmod(fd, mode) == 0;
        qsizetype written = 0;
        // write() may take only part of the data, so it goes on from what was written. Empty
        // contents skip the loop and give an empty file.
        while (ok && written < contents.size()) {
            const ssize_t n = ::write(fd, contents.constData() + written, size_t(contents.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                written += n;
        }
        // Synced before the file gets its final name, so that name cannot point to data that never
        // reached the disk.
        ok = ok && ::fsync(fd) == 0;
        if (!ok) {
            // unlink() and close() may overwrite errno, so the cause is kept first.
            const int savedErrno = errno;
            ::unlink(encoded(temporary).constData());
            ::close(fd);
            return std::unexpected(errorFor(path, savedErrno));
        }
        return Temporary{temporary, fd};
    }
    return std::unexpected(errorFor(path, EEXIST));
}

// A descriptor of the regular file at `path` of at most `limit` bytes, with its status. A FIFO or a
// device is not even opened, so nothing waits on it.
std::expected<int, int> openRegularFile(const QString &path, qint64 limit, struct stat &status)
{
    const QByteArray name = encoded(path);
    if (::stat(name.constData(), &status) != 0)
        return std::unexpected(errno);
    if (!S_ISREG(status.st_mode))
        return std::unexpected(EINVAL);
    if (status.st_size > limit)
        return std::unexpected(EFBIG);
    // O_NONBLOCK matters if a FIFO took the name after the check above: opening it would otherwise
    // wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::unexpected(errno);
    // The name may have been replaced in between; what counts is the file opened.
    const bool known = ::fstat(fd, &status) == 0;
    if (!known || !S_ISREG(status.st_mode) || status.st_size > limit) {
        const int error = !known ? errno : !S_ISREG(status.st_mode) ? EINVAL : EFBIG;
        ::close(fd);
        return std::unexpected(error);
    }
    return fd;
}

} // namespace

PlatformError errorFor(const QString &path, int error)
{
    // Shows the file name alone, without its folder.
    return PlatformError{QFileInfo(path).fileName() + u": "_s + QString::fromLocal8Bit(std::strerror(error))};
}

std::expected<void, int> checkRegularFile(const QString &path)
{
    struct stat status {};
    const auto fd = openRegularFile(path, std::numeric_limits<qint64>::max(), status);
    if (!fd)
        return std::unexpected(fd.error());
    ::close(*fd);
    return {};
}

std::expected<FileContents, int> readSmallFile(const QString &path, qint64 limit)
{
    struct stat status {};
    const auto opened = openRegularFile(path, limit, status);
    if (!opened)
        return std::unexpected(opened.error());
    const int fd = *opened;
    // The spare byte lets a file of unchanged size reach its end without a resize: 10 bytes get a
    // buffer of 11, and the next read returns 0.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    // One byte more than the bound is asked for, so a file that grew meanwhile is still refused.
    while (filled <= limit) {
        // Doubles, but never past limit + 1. With a limit of 100, a buffer of 61 grows to 101;
        // filling all of it ends the loop and gives EFBIG.
        if (filled == bytes.size())
            bytes.resize(qMin(bytes.size() * 2, qsizetype(limit) + 1));
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(error);
        }
        if (n == 0)
            break;
        filled += n;
    }
    ::close(fd);
    if (filled > limit)
        return std::unexpected(EFBIG);
    bytes.truncate(filled);
    const qint64 modified = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
    return FileContents{bytes, QDateTime::fromMSecsSinceEpoch(modified, Qt::UTC)};
}

Outcome makePrivatePath(const QString &path)
{
    // The error names the path that make() reports, which need not be `path`.
    if (const auto made = PrivateFolders::make(path); !made)
        return std::unexpected(errorFor(made.error().path, made.error().error));
    return {};
}

std::expected<QString, PlatformError> finalTarget(const QString &path)
{
    QString current = path;
    // The bound ends a circle of links, such as a to b to a, with ELOOP.
    for (int depth = 0; depth < maximumLinkDepth; ++depth) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = info.symLinkTarget();
    }
    return std::unexpected(errorFor(path, ELOOP));
}

Outcome writeAtomically(const QString &path, const QByteArray &contents, mode_t mode)
{
    removeStaleTemporaries(path);
    const auto temporary = writeTemporary(path, contents, mode);
    if (!temporary)
        return std::unexpected(temporary.error());
    // Replaces the target in one step. If `path` is itself a link, the link is replaced, not the
    // file behind it; finalTarget() gives the path that avoids this.
    const int renamed = ::rename(encoded(temporary->path).constData(), encoded(path).constData());
    const int error = errno;
    if (renamed != 0)
        ::unlink(encoded(temporary->path).constData());
    ::close(temporary->fd);
    if (renamed != 0)
        return std::unexpected(errorFor(path, error));
    return {};
}

std::expected<bool, PlatformError> writeWithoutReplacing(const QString &target, const QByteArray &contents,
                                                         mode_t mode)
{
    const auto temporary = writeTemporary(target, contents, mode);
    if (!temporary)
        return std::unexpected(temporary.error());
    // link() fails when the target exists, so an earlier file is never replaced.
    const int linked = ::link(encoded(temporary->path).constData(), encoded(target).constData());
    // Kept before the clean-up calls below can change it. The temporary name goes in either case:
    // after a successful link() the file lives on under the target name.
    const int error = errno;
    ::unlink(encoded(temporary->path).constData());
    ::close(temporary->fd);
    if (linked != 0 && error == EEXIST)
        return false;
    if (linked != 0)
        return std::unexpected(errorFor(target, error));
    return true;
}

void removeStaleTemporaries(const QString &path)
{
    const QFileInfo target(path);
    // For "a.json" this takes ".a.json.tmp-1z" and ".a.json.bak.tmp-1z", but not
    // ".a.jsonx.tmp-1z", which the looser wildcard below lets through.
    const QRegularExpression ours(u"^\\."_s + QRegularExpression::escape(target.fileName()) +
                                  u"(\\..*)?\\.tmp-[0-9a-z]{1,13}$"_s);
    const QDir folder = target.dir();
    const QStringList candidates = folder.entryList({u"."_s + target.fileName() + u"*.tmp-*"_s},
                                                    QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : candidates) {
        if (!ours.match(name).hasMatch())
            continue;
        const QByteArray candidate = encoded(folder.filePath(name));
        const int fd =
            ::open(candidate.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        // The order counts. A living writer's lock makes flock() fail at once; with the lock held,
        // the name is compared again, so a file that has since taken it is not removed.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(candidate.constData(), &named) == 0 &&
            sameFile(opened, named))
            ::unlink(candidate.constData());
        ::close(fd);
    }
}

std::optional<mode_t> modeOf(const QString &path)
{
    struct stat status {};
    if (::stat(encoded(path).constData(), &status) != 0)
        return std::nullopt;
    // Drops the file type and keeps the permission and special bits: 0100644 becomes 0644.
    return status.st_mode & 07777;
}

} // namespace FileOperations
