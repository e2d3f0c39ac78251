// SPDX-License-Identifier: MIT
#include "PrivateFolders.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace PrivateFolders {

// Walks down the absolute path, making one prefix after another, and stops at the first error
// other than EEXIST.
std::expected<void, Failure> make(const QString &path)
{
    const QString clean = QFileInfo(path).absoluteFilePath();
    qsizetype position = 0;
    while (position >= 0) {
        // For /a/b this gives /a, then no further slash and so the whole path; searching from
        // position + 1 passes over the root's slash.
        position = clean.indexOf(u'/', position + 1);
        const QString prefix = position < 0 ? clean : clean.left(position);
        if (prefix.isEmpty())
            continue;
        const QByteArray name = QFile::encodeName(prefix);
        if (::mkdir(name.constData(), 0700) == 0) {
            // mkdir applies the umask, which may take even the owner's rights.
            if (::chmod(name.constData(), 0700) != 0)
                return std::unexpected(Failure{prefix, errno});
        } else if (errno != EEXIST) {
            return std::unexpected(Failure{prefix, errno});
        }
    }
    struct stat status {};
    // EEXIST is also what mkdir says of a plain file, so the finished path is checked for being a
    // folder, links followed.
    if (::stat(QFile::encodeName(clean).constData(), &status) != 0)
        return std::unexpected(Failure{clean, errno});
    if (!S_ISDIR(status.st_mode))
        return std::unexpected(Failure{clean, ENOTDIR});
    return {};
}

} // namespace PrivateFolders
