// SPDX-License-Identifier: MIT
#include "ExecutableLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace ExecutableLocator {

namespace {

QString home()
{
    return QDir::homePath();
}

// Later duplicates and relative entries go: a relative entry would find a tool in whatever folder
// the program was started from, and a child started elsewhere would run another file.
QStringList uniqued(const QStringList &entries)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &entry : entries) {
        if (entry.startsWith(u'/') && !seen.contains(entry)) {
            seen.insert(entry);
            result.append(entry);
        }
    }
    return result;
}

} // namespace

QProcessEnvironment environment()
{
    QProcessEnvironment result = QProcessEnvironment::systemEnvironment();
    const QString h = home();
    QStringList path{
        h + u"/.local/bin"_s,
        h + u"/.npm-global/bin"_s,
        h + u"/.bun/bin"_s,
        h + u"/.volta/bin"_s,
        h + u"/.asdf/shims"_s,
        h + u"/.local/share/mise/shims"_s,
        u"/opt/homebrew/bin"_s,
        u"/opt/homebrew/opt/node/bin"_s,
        u"/usr/local/bin"_s,
        u"/usr/bin"_s,
        u"/bin"_s,
    };
    const QStringList versionRoots{h + u"/.nvm/versions/node"_s, h + u"/.local/share/fnm/node-versions"_s,
                                   h + u"/.asdf/installs/nodejs"_s,
                                   h + u"/.local/share/mise/installs/node"_s};
    for (const QString &root : versionRoots) {
        const QStringList names = QDir(root).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &name : names) {
            const QString candidate = root + u'/' + name + u"/bin"_s;
            if (QFileInfo::exists(candidate))
                path.append(candidate);
        }
    }
    path += result.value(u"PATH"_s).split(u':', Qt::SkipEmptyParts);
    result.insert(u"PATH"_s, uniqued(path).join(u':'));
    return result;
}

std::optional<QString> findOnSearchPath(const QString &name)
{
    const QStringList directories = environment().value(u"PATH"_s).split(u':', Qt::SkipEmptyParts);
    for (const QString &directory : directories) {
        const QString candidate = directory + u'/' + name;
        if (isExecutable(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> find(const QString &name, QSettings &settings, const QString &overrideKey)
{
    const QString configured = settings.value(overrideKey).toString();
    if (!configured.isEmpty()) {
        // A wrong configured path hides whatever the search would find: the user chose it. A
        // relative one is never resolved, so it is as wrong as a missing file.
        const QString expanded = expandTilde(configured);
        return expanded.startsWith(u'/') && isExecutable(expanded) ? std::optional(expanded) : std::nullopt;
    }
    return findOnSearchPath(name);
}

QString expandTilde(const QString &path)
{
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return home() + rest;
    const QByteArray userName = user.toLocal8Bit();
    const passwd *entry = getpwnam(userName.constData());
    if (!entry || !entry->pw_dir)
        return path;
    return QFile::decodeName(entry->pw_dir) + rest;
}

bool isExecutable(const QString &path)
{
    // access() alone also passes directories, which can never be started as a tool.
    const QByteArray encoded = QFile::encodeName(path);
    return !encoded.isEmpty() && ::access(encoded.constData(), X_OK) == 0 && !QFileInfo(path).isDir();
}

} // namespace ExecutableLocator
