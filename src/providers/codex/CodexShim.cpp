// SPDX-License-Identifier: MIT
#include "CodexShim.h"

#include "ExecutableLocator.h"
#include "IdentityFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <optional>

using namespace Qt::StringLiterals;

namespace CodexShim {

namespace {

constexpr qint64 maxManifestBytes = 1'000'000;

struct Platform {
    QString triple;
    QString package;
};

// The script picks the target of the architecture node was built for; ours stands in for it.
std::optional<Platform> platform()
{
    const QString architecture = QSysInfo::buildCpuArchitecture();
    if (architecture == "x86_64"_L1)
        return Platform{u"x86_64-unknown-linux-musl"_s, u"@openai/codex-linux-x64"_s};
    if (architecture == "arm64"_L1)
        return Platform{u"aarch64-unknown-linux-musl"_s, u"@openai/codex-linux-arm64"_s};
    return std::nullopt;
}

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

bool isPackage(const QString &manifestPath, const QString &name)
{
    const std::optional<QJsonObject> manifest = IdentityFile::readObject(manifestPath, maxManifestBytes);
    return manifest && manifest->value("name"_L1).toString() == name;
}

// Where node looks for a package required from `folder`: node_modules in it and in every folder
// above it, then two folders in the home. Nothing when NODE_PATH adds folders of its own.
std::optional<QStringList> packageFolders(const QString &folder, const QProcessEnvironment &environment)
{
    if (!environment.value(u"NODE_PATH"_s).isEmpty())
        return std::nullopt;
    QStringList folders;
    for (QDir dir(folder);;) {
        if (dir.dirName() != "node_modules"_L1)
            folders.append(dir.filePath(u"node_modules"_s));
        if (!dir.cdUp())
            break;
    }
    const QString home = environment.value(u"HOME"_s);
    if (home.startsWith(u'/'))
        folders << home + u"/.node_modules"_s << home + u"/.node_libraries"_s;
    return folders;
}

// The platform package's vendor folder, else the script package's own: as the script finds it.
std::optional<QString> vendorRoot(const QString &scriptFolder, const Platform &target,
                                  const QProcessEnvironment &environment)
{
    const std::optional<QStringList> folders = packageFolders(scriptFolder, environment);
    if (!folders)
        return std::nullopt;
    for (const QString &folder : *folders) {
        const QString manifestPath = folder + u'/' + target.package + u"/package.json"_s;
        if (!QFileInfo(manifestPath).isFile())
            continue;
        // An "exports" map would decide what node resolves; we do not follow it.
        const std::optional<QJsonObject> manifest = IdentityFile::readObject(manifestPath, maxManifestBytes);
        if (!manifest || manifest->contains("exports"_L1))
            return std::nullopt;
        return QFileInfo(canonical(manifestPath)).path() + u"/vendor"_s;
    }
    return QDir::cleanPath(scriptFolder + u"/../vendor"_s);
}

bool ownsThisPackage(const QString &packageLink, const QString &packageRoot)
{
    return QFileInfo::exists(packageLink) && canonical(packageLink) == packageRoot;
}

bool isPnpmInstall(const QString &nodeModules, const QString &packageRoot)
{
    return QFileInfo::exists(nodeModules + u"/.modules.yaml"_s) &&
           ownsThisPackage(nodeModules + u"/@openai/codex"_s, packageRoot);
}

bool isVitePlusInstall(const QString &packages, const QString &packageRoot)
{
    if (QFileInfo(packages).fileName() != "packages"_L1)
        return false;
    const std::optional<QJsonObject> metadata =
        IdentityFile::readObject(packages + u"/@openai/codex.json"_s, maxManifestBytes);
    if (!metadata || metadata->value("name"_L1).toString() != "@openai/codex"_L1)
        return false;
    // An id of another kind makes the script fail here, which it takes as no ownership.
    const QJsonValue id = metadata->value("installId"_L1);
    if (!id.isString() && !id.isUndefined() && !id.isNull())
        return false;
    const QString installId = id.toString();
    const QString installFolder = installId.startsWith(u'#')
                                      ? QDir::cleanPath(packages + u"/@openai/codex"_s + installId)
                                      : QDir::cleanPath(packages + u"/@openai/codex/"_s + installId);
    return ownsThisPackage(installFolder + u"/lib/node_modules/@openai/codex"_s, packageRoot) ||
           ownsThisPackage(installFolder + u"/node_modules/@openai/codex"_s, packageRoot);
}

// The package manager the script names to the binary, found where and as the script looks.
QString managerVariable(const QString &packageRoot, const QString &entryFolder, const QString &scriptFolder,
                        const QProcessEnvironment &environment)
{
    QStringList starts{packageRoot};
    if (entryFolder != packageRoot)
        starts.append(entryFolder);
    for (const QString &start : starts) {
        for (QString folder = start; folder != "/"_L1; folder = QFileInfo(folder).path()) {
            if (isVitePlusInstall(folder, packageRoot))
                return u"CODEX_MANAGED_BY_VITE_PLUS"_s;
            if (isPnpmInstall(folder + u"/node_modules"_s, packageRoot))
                return u"CODEX_MANAGED_BY_PNPM"_s;
        }
        if (isPnpmInstall(u"/node_modules"_s, packageRoot))
            return u"CODEX_MANAGED_BY_PNPM"_s;
    }
    static const QRegularExpression bunAgent(uR"(\bbun/)"_s);
    if (bunAgent.match(environment.value(u"npm_config_user_agent"_s)).hasMatch() ||
        environment.value(u"npm_execpath"_s).contains("bun"_L1) ||
        scriptFolder.contains(".bun/install/global"_L1))
        return u"CODEX_MANAGED_BY_BUN"_s;
    return u"CODEX_MANAGED_BY_NPM"_s;
}

} // namespace

Start resolve(const QString &executable, const QProcessEnvironment &environment)
{
    const Start unchanged{executable, environment};
    const std::optional<Platform> target = platform();
    const QString script = canonical(executable);
    if (!target || !executable.startsWith(u'/') || script.isEmpty())
        return unchanged;
    const QString scriptFolder = QFileInfo(script).path();
    const QString packageRoot = canonical(scriptFolder + u"/.."_s);
    if (QFileInfo(script).fileName() != "codex.js"_L1 || QFileInfo(scriptFolder).fileName() != "bin"_L1 ||
        !isPackage(packageRoot + u"/package.json"_s, u"@openai/codex"_s))
        return unchanged;

    const std::optional<QString> vendor = vendorRoot(scriptFolder, *target, environment);
    if (!vendor)
        return unchanged;
    const QString binary = *vendor + u'/' + target->triple + u"/bin/codex"_s;
    if (!ExecutableLocator::isExecutable(binary))
        return unchanged;

    QProcessEnvironment shimEnvironment = environment;
    const QString entryFolder = QFileInfo(QDir::cleanPath(executable)).path();
    const QString manager = managerVariable(packageRoot, entryFolder, scriptFolder, environment);
    for (const QString &variable : {u"CODEX_MANAGED_BY_NPM"_s, u"CODEX_MANAGED_BY_BUN"_s,
                                    u"CODEX_MANAGED_BY_PNPM"_s, u"CODEX_MANAGED_BY_VITE_PLUS"_s})
        shimEnvironment.remove(variable);
    shimEnvironment.insert(manager, u"1"_s);
    shimEnvironment.insert(u"CODEX_MANAGED_PACKAGE_ROOT"_s, packageRoot);
    return Start{binary, shimEnvironment};
}

} // namespace CodexShim
