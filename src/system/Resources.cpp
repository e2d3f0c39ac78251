// SPDX-License-Identifier: MIT
#include "Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace Resources {

// Locates data files from the executable's own folder, so the tree can move as a whole; only an
// existing file counts as found.
QString directory()
{
    // From /opt/x/bin this makes /opt/x/share/quotaglass.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../share/quotaglass"_s);
}

std::optional<QString> find(const QString &name, const QString &directory)
{
    const QString path = directory + u'/' + name;
    if (QFileInfo(path).isFile())
        return path;
    return std::nullopt;
}

} // namespace Resources
