// SPDX-License-Identifier: MIT
#include "AntigravityBridge.h"

#include "AntigravityParser.h"
#include "AppPaths.h"
#include "BridgeError.h"
#include "ExecutableLocator.h"
#include "FileOperations.h"
#include "QuotaParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace AntigravityBridge {

namespace {

const QString bridgeName = u"statusline-bridge.sh"_s;
const QString filterName = u"quota-filter.py"_s;
// Far above what either file holds; a larger one is treated as unreadable.
constexpr qint64 settingsLimit = 8 * 1024 * 1024;
constexpr qint64 snapshotLimit = 1024 * 1024;
// The bridge script is a few hundred bytes, however long its folder's name.
constexpr qint64 scriptLimit = 64 * 1024;
// Backups of one second told apart by a counter; beyond this many something else is wrong.
constexpr int backupsPerSecond = 1000;

// Inside double quotes only $ ` " and \ keep a meaning for the shell; each gets a backslash.
QString doubleQuotedForShell(const QString &text)
{
    QString quoted = u"\""_s;
    for (const QChar c : text) {
        if (c == u'$' || c == u'`' || c == u'"' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

QByteArray singleQuotedForShell(const QByteArray &bytes)
{
    QByteArray quoted = "'";
    for (const char c : bytes) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// A Python bytes literal with every byte outside plain ASCII written as \xNN.
QByteArray pythonBytesLiteral(const QByteArray &bytes)
{
    QByteArray literal = "b\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\')
            literal += c;
        else
            literal += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
    }
    return literal + '"';
}

QByteArray resourceText(const QString &name)
{
    QFile file(u":/antigravity/"_s + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing built-in resource %s", qPrintable(name));
    return file.readAll();
}

// The script a command runs when it has exactly the form install() writes: one double-quoted path,
// "$HOME/…" (resolved here) or absolute, in which $ ` " and \ appear only escaped. Anything else, a
// command that wraps ours included, belongs to someone else.
std::optional<QString> scriptOf(const QString &command)
{
    if (command.size() < 2 || !command.startsWith(u'"') || !command.endsWith(u'"'))
        return std::nullopt;
    QStringView body = QStringView(command).sliced(1, command.size() - 2);
    QString path;
    if (body.startsWith(u"$HOME/"_s)) {
        path = QDir::homePath() + u'/';
        body = body.sliced(6);
    } else if (!body.startsWith(u'/')) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < body.size(); ++i) {
        QChar c = body[i];
        if (c == u'\\') {
            if (++i == body.size())
                return std::nullopt;
            c = body[i];
            if (c != u'$' && c != u'`' && c != u'"' && c != u'\\')
                return std::nullopt;
        } else if (c == u'$' || c == u'`' || c == u'"') {
            return std::nullopt;
        }
        path += c;
    }
    return path;
}

// Ours is the script connect writes into our folder, or one elsewhere that is still exactly the
// script we wrote there (a hook from before the data folder moved). A name alone proves nothing.
bool isOurCommand(const QString &command)
{
    const std::optional<QString> script = scriptOf(command);
    if (!script || !script->endsWith(u"/Quotaglass/"_s + bridgeName))
        return false;
    if (QDir::cleanPath(*script) == QDir::cleanPath(AppPaths::dataFolder() + u'/' + bridgeName))
        return true;
    const auto contents = FileOperations::readSmallFile(*script, scriptLimit);
    return contents && contents->bytes == bridgeScript(QFileInfo(*script).path());
}

bool isOurStatusLine(const QJsonValue &statusLine)
{
    const QJsonValue command = statusLine.toObject().value("command"_L1);
    return statusLine.isObject() && command.isString() && isOurCommand(command.toString());
}

// The settings bytes, nothing when there is no such file, or the error of a file that cannot be read.
std::expected<std::optional<QByteArray>, BridgeError> readSettings()
{
    const auto contents = FileOperations::readSmallFile(settingsPath(), settingsLimit);
    if (contents)
        return contents->bytes;
    if (contents.error() == ENOENT || contents.error() == ENOTDIR)
        return std::nullopt;
    return std::unexpected(BridgeError::invalidSettings);
}

QByteArray serialized(const QJsonObject &settings)
{
    // QJsonObject keeps its keys sorted, so the indented text has them in order.
    return QJsonDocument(settings).toJson(QJsonDocument::Indented);
}

Result<void> outcome(const FileOperations::Outcome &result)
{
    if (!result)
        return std::unexpected(result.error());
    return {};
}

// Copies the settings beside them under a name of their own: the time to the second, and a counter
// where that second has a backup already. A retried connect whose interrupted run already saved
// this very text keeps that copy.
Result<void> backUp(const QString &settingsFolder, const QByteArray &settings, const Clock &clock)
{
    const QString stamp = clock.now().toString(u"yyyy-MM-ddTHH:mm:ssZ"_s).replace(u':', u'-');
    const QString base = settingsFolder + u"/settings.json.quotaglass-backup-"_s + stamp;
    for (int count = 1; count <= backupsPerSecond; ++count) {
        const QString name = count == 1 ? base : base + u'-' + QString::number(count);
        const auto written = FileOperations::writeWithoutReplacing(name, settings, 0600);
        if (!written)
            return std::unexpected(written.error());
        if (*written)
            return {};
        const auto earlier = FileOperations::readSmallFile(name, settingsLimit);
        if (earlier && earlier->bytes == settings)
            return {};
    }
    return std::unexpected(FileOperations::errorFor(base, EEXIST));
}

} // namespace

QString settingsPath()
{
    return QDir::homePath() + u"/.gemini/antigravity-cli/settings.json"_s;
}

QString statusLineCommand()
{
    if (AppPaths::dataFolder() == AppPaths::defaultDataFolder())
        return u"\"$HOME/.local/share/Quotaglass/"_s + bridgeName + u'"';
    return doubleQuotedForShell(AppPaths::dataFolder() + u'/' + bridgeName);
}

QByteArray bridgeScript(const QString &folder)
{
    return resourceText(bridgeName)
        .replace("@QUOTAGLASS_FILTER_SHELL@",
                 singleQuotedForShell(QFile::encodeName(folder + u'/' + filterName)));
}

QByteArray filterScript(const QString &folder)
{
    return resourceText(filterName)
        .replace("@QUOTAGLASS_FOLDER_PYTHON@", pythonBytesLiteral(QFile::encodeName(folder)));
}

static bool connectedIn(const QByteArray &settings)
{
    const QJsonDocument document = QJsonDocument::fromJson(settings);
    return document.isObject() && isOurStatusLine(document.object().value("statusLine"_L1));
}

bool isConnected()
{
    const auto settings = readSettings();
    return settings && *settings && connectedIn(**settings);
}

Result<ProviderSnapshot> fetch(const Clock &clock)
{
    if (!isConnected())
        return std::unexpected(BridgeError::notConnected);
    return readSnapshot(clock);
}

Result<ProviderSnapshot> readSnapshot(const Clock &clock)
{
    const auto contents = FileOperations::readSmallFile(AppPaths::bridgeSnapshotFile(), snapshotLimit);
    if (!contents)
        return std::unexpected(BridgeError::noSignal);
    const QJsonDocument document = QJsonDocument::fromJson(contents->bytes);
    if (!document.isObject())
        return std::unexpected(BridgeError::noSignal);
    QJsonObject snapshot = document.object();

    // Without a usable capture time the file's own time says how old the data is, and relative
    // resets count from it too.
    std::optional<QDateTime> observedAt;
    if (const auto seconds = QuotaParser::doubleValue(snapshot.value("capturedAt"_L1)))
        observedAt = QuotaParser::instantFromEpochSeconds(*seconds);
    if (!observedAt) {
        snapshot.remove("capturedAt"_L1);
        if (contents->modified.isValid())
            observedAt = contents->modified;
    }
    const ParseResult readings = AntigravityParser::parse(snapshot, observedAt ? *observedAt : clock.now());
    if (!readings)
        return std::unexpected(readings.error());
    const QJsonValue planTier = snapshot.value("plan_tier"_L1);
    return ProviderSnapshot{
        .readings = *readings,
        .observedAt = observedAt.value_or(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)),
        .error = std::nullopt,
        .detail = planTier.isString() ? std::optional(planTier.toString()) : std::nullopt,
    };
}

std::expected<QJsonObject, BridgeError> settingsWithEntry(const QByteArray *existing)
{
    QJsonObject settings;
    if (existing) {
        const QJsonDocument document = QJsonDocument::fromJson(*existing);
        if (!document.isObject())
            return std::unexpected(BridgeError::invalidSettings);
        settings = document.object();
    }
    if (settings.contains("statusLine"_L1)) {
        const QJsonValue statusLine = settings.value("statusLine"_L1);
        const QJsonValue command = statusLine.toObject().value("command"_L1);
        if (!statusLine.isObject() || (command.isString() && !isOurCommand(command.toString())))
            return std::unexpected(BridgeError::existingHook);
    }
    settings.insert(u"statusLine"_s, QJsonObject{{u"type"_s, u"command"_s},
                                                 {u"command"_s, statusLineCommand()},
                                                 {u"enabled"_s, true},
                                                 {u"stack_with_default"_s, true}});
    return settings;
}

std::optional<QJsonObject> settingsWithoutEntry(const QByteArray &existing)
{
    const QJsonDocument document = QJsonDocument::fromJson(existing);
    if (!document.isObject() || !isOurStatusLine(document.object().value("statusLine"_L1)))
        return std::nullopt;
    QJsonObject settings = document.object();
    QJsonObject statusLine = settings.value("statusLine"_L1).toObject();
    statusLine.remove("command"_L1);
    static const QStringList ours{u"type"_s, u"enabled"_s, u"stack_with_default"_s};
    const QStringList remaining = statusLine.keys();
    if (std::all_of(remaining.begin(), remaining.end(),
                    [](const QString &key) { return ours.contains(key); }))
        settings.remove("statusLine"_L1);
    else
        settings.insert(u"statusLine"_s, statusLine);
    return settings;
}

Result<void> install(const Clock &clock)
{
    // Without the CLI's own folder there is nothing to connect yet, and nothing is made for it.
    const QString settingsFile = settingsPath();
    const QString settingsFolder = QFileInfo(settingsFile).path();
    struct stat cliFolder {};
    if (::stat(QFile::encodeName(settingsFolder).constData(), &cliFolder) != 0)
        return errno == ENOENT ? Result<void>(std::unexpected(BridgeError::notInstalled))
                               : std::unexpected(FileOperations::errorFor(settingsFolder, errno));
    if (!S_ISDIR(cliFolder.st_mode))
        return std::unexpected(FileOperations::errorFor(settingsFolder, ENOTDIR));

    bool python = ExecutableLocator::isExecutable(u"/usr/bin/python3"_s);
    const QStringList path =
        ExecutableLocator::environment().value(u"PATH"_s).split(u':', Qt::SkipEmptyParts);
    for (qsizetype i = 0; !python && i < path.size(); ++i)
        python = ExecutableLocator::isExecutable(path[i] + u"/python3"_s);
    if (!python)
        return std::unexpected(BridgeError::pythonMissing);

    const auto existing = readSettings();
    if (!existing)
        return std::unexpected(existing.error());
    const auto settings = settingsWithEntry(*existing ? &**existing : nullptr);
    if (!settings)
        return std::unexpected(settings.error());
    // A linked settings file (a dotfile manager's) keeps its links.
    const auto target = FileOperations::finalTarget(settingsFile);
    if (!target)
        return std::unexpected(target.error());
    // What killed connects left goes now, whether or not anything below needs writing.
    FileOperations::removeStaleTemporaries(*target);
    if (*target != settingsFile)
        FileOperations::removeStaleTemporaries(settingsFile);

    const QString support = AppPaths::dataFolder();
    if (auto made = FileOperations::makePrivatePath(support); !made)
        return outcome(made);
    if (auto written =
            FileOperations::writeAtomically(support + u'/' + filterName, filterScript(support), 0600);
        !written)
        return outcome(written);
    if (auto written =
            FileOperations::writeAtomically(support + u'/' + bridgeName, bridgeScript(support), 0700);
        !written)
        return outcome(written);

    if (*existing && !connectedIn(**existing)) {
        if (auto saved = backUp(settingsFolder, **existing, clock); !saved)
            return saved;
    }
    // The user's file keeps its mode; only one we create is ours to give one.
    const mode_t mode = FileOperations::modeOf(*target).value_or(0600);
    return outcome(FileOperations::writeAtomically(*target, serialized(*settings), mode));
}

Result<void> removeConnection()
{
    const auto existing = readSettings();
    if (!existing || !*existing)
        return {};
    const std::optional<QJsonObject> settings = settingsWithoutEntry(**existing);
    if (!settings)
        return {};
    // Removal leaves the file's mode as it was, and a link a link.
    const auto target = FileOperations::finalTarget(settingsPath());
    if (!target)
        return std::unexpected(target.error());
    const mode_t mode = FileOperations::modeOf(*target).value_or(0600);
    if (auto written = FileOperations::writeAtomically(*target, serialized(*settings), mode); !written)
        return outcome(written);
    QFile::remove(AppPaths::bridgeSnapshotFile());
    return {};
}

} // namespace AntigravityBridge
