// SPDX-License-Identifier: MIT
#include "FileOperations.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace FileOperations {

namespace {

// Creates folders and writes files so that a target path shows either its old contents or the
// complete new ones. Both writing functions first fill a temporary file beside the target;
// writeAtomically() then renames it over the target, while copyWithoutReplacing() links it under a
// name that must be free. Failures return the system's error text, and the temporary file is
// unlinked.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Creates a new file next to `path` with exactly `mode`, whatever the umask, and writes it whole.
std::expected<QString, PlatformError> writeTemporary(const QString &path, const QByteArray &contents,
                                                     mode_t mode)
{
    // The same folder means the same file system, which rename() and link() need.
    const QString folder = QFileInfo(path).path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString temporary = folder + u"/."_s + QFileInfo(path).fileName() + u".tmp-"_s +
                                  QString::number(QRandomGenerator::system()->generate64(), 36);
        // O_EXCL makes open() fail if the name is taken, even by a symbolic link; another random
        // name is then tried, up to 100 times.
        const int fd = ::open(encoded(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::unexpected(errorFor(path, errno));
        }
        bool ok = ::fchmod(fd, mode) == 0;
        qsizetype written = 0;
        // write() may store only part of the data or be interrupted by a signal, so it repeats
        // from the first unwritten byte.
        while (ok && written < contents.size()) {
            const ssize_t n = ::write(fd, contents.constData() + written, size_t(contents.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                written += n;
        }
        // The data is flushed before the file gets its final name, so a crash should not leave
        // that name on an incomplete file.
        ok = ok && ::fsync(fd) == 0;
        // close() and unlink() can overwrite errno, so the cause is kept first.
        const int savedErrno = errno;
        ::close(fd);
        if (!ok) {
            ::unlink(encoded(temporary).constData());
            return std::unexpected(errorFor(path, savedErrno));
        }
        return temporary;
    }
    return std::unexpected(errorFor(path, EEXIST));
}

} // namespace

PlatformError errorFor(const QString &path, int error)
{
    // Only the file name goes into the message, not its folder.
    return PlatformError{QFileInfo(path).fileName() + u": "_s + QString::fromLocal8Bit(std::strerror(error))};
}

Outcome makePath(const QString &path, mode_t mode)
{
    const QString clean = QFileInfo(path).absoluteFilePath();
    qsizetype position = 0;
    // Creates one level at a time: "/a/b" gives "/a", then "/a/b" when no slash is left and the
    // position turns -1. Folders that already exist keep their mode.
    while (position >= 0) {
        position = clean.indexOf(u'/', position + 1);
        const QString prefix = position < 0 ? clean : clean.left(position);
        if (prefix.isEmpty())
            continue;
        if (::mkdir(encoded(prefix).constData(), mode) == 0) {
            // mkdir applies the umask; the folder must have exactly the mode asked for.
            if (::chmod(encoded(prefix).constData(), mode) != 0)
                return std::unexpected(errorFor(prefix, errno));
        } else if (errno != EEXIST) {
            return std::unexpected(errorFor(prefix, errno));
        }
    }
    // mkdir reports EEXIST for a plain file as well, so the last level is checked to be a folder.
    if (!QFileInfo(clean).isDir())
        return std::unexpected(errorFor(clean, ENOTDIR));
    return {};
}

Outcome writeAtomically(const QString &path, const QByteArray &contents, mode_t mode)
{
    const auto temporary = writeTemporary(path, contents, mode);
    if (!temporary)
        return std::unexpected(temporary.error());
    // On failure the old file at the path is left as it was.
    if (::rename(encoded(*temporary).constData(), encoded(path).constData()) != 0) {
        const int error = errno;
        ::unlink(encoded(*temporary).constData());
        return std::unexpected(errorFor(path, error));
    }
    return {};
}

Outcome copyWithoutReplacing(const QString &source, const QString &target, mode_t mode)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return std::unexpected(PlatformError{input.errorString()});
    const QByteArray contents = input.readAll();
    // readAll() can return partial data on a read error, which would otherwise pass for a full
    // copy.
    if (input.error() != QFileDevice::NoError)
        return std::unexpected(PlatformError{input.errorString()});
    const auto temporary = writeTemporary(target, contents, mode);
    if (!temporary)
        return std::unexpected(temporary.error());
    // link() fails when the target exists, so an earlier file is never replaced.
    const int linked = ::link(encoded(*temporary).constData(), encoded(target).constData());
    // Saved before unlink() can change it. The temporary name goes either way; after a successful
    // link the data lives on under the target name.
    const int error = errno;
    ::unlink(encoded(*temporary).constData());
    if (linked != 0)
        return std::unexpected(errorFor(target, error));
    return {};
}

std::optional<mode_t> modeOf(const QString &path)
{
    struct stat status {};
    if (::stat(encoded(path).constData(), &status) != 0)
        return std::nullopt;
    // Drops the file-type bits and keeps the permissions with the set-id and sticky bits, a value
    // that can be given back to writeAtomically().
    return status.st_mode & 07777;
}

} // namespace FileOperations
