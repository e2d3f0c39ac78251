// SPDX-License-Identifier: MIT
#include "AntigravityBridge.h"

#include "AntigravityParser.h"
#include "ExecutableLocator.h"
#include "FileOperations.h"
#include "QuotaParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace AntigravityBridge {

namespace {

const QString bridgeName = u"statusline-bridge.sh"_s;
const QString filterName = u"quota-filter.py"_s;
// Far above what either file holds; a larger one is treated as unreadable.
constexpr qint64 settingsLimit = 8 * 1024 * 1024;
constexpr qint64 snapshotLimit = 1024 * 1024;

QString defaultFolder()
{
    return QDir::homePath() + u"/.local/share/Quotaglass"_s;
}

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

// Ours is exactly what install() writes: one double-quoted path, "$HOME/…" or absolute, ending in
// our folder's bridge, in which $ ` " and \ appear only escaped. Anything else, a command
// that wraps ours included, belongs to someone else and is never touched.
bool isOurCommand(const QString &command)
{
    if (command.size() < 2 || !command.startsWith(u'"') || !command.endsWith(u'"'))
        return false;
    QStringView body = QStringView(command).sliced(1, command.size() - 2);
    QString path;
    if (body.startsWith(u"$HOME/"_s)) {
        path = u"/"_s;
        body = body.sliced(6);
    } else if (!body.startsWith(u'/')) {
        return false;
    }
    for (qsizetype i = 0; i < body.size(); ++i) {
        QChar c = body[i];
        if (c == u'\\') {
            if (++i == body.size())
                return false;
            c = body[i];
            if (c != u'$' && c != u'`' && c != u'"' && c != u'\\')
                return false;
        } else if (c == u'$' || c == u'`' || c == u'"') {
            return false;
        }
        path += c;
    }
    return path.endsWith(u"/Quotaglass/"_s + bridgeName);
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

} // namespace

QString folder()
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        return defaultFolder();
    return QDir::cleanPath(dataHome) + u"/Quotaglass"_s;
}

QString settingsPath()
{
    return QDir::homePath() + u"/.gemini/antigravity-cli/settings.json"_s;
}

QString snapshotPath()
{
    return folder() + u"/antigravity.json"_s;
}

QString statusLineCommand()
{
    if (folder() == defaultFolder())
        return u"\"$HOME/.local/share/Quotaglass/"_s + bridgeName + u'"';
    return doubleQuotedForShell(folder() + u'/' + bridgeName);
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

Result<ProviderSnapshot> fetch()
{
    if (!isConnected())
        return std::unexpected(BridgeError::notConnected);
    return readSnapshot();
}

Result<ProviderSnapshot> readSnapshot()
{
    const auto contents = FileOperations::readSmallFile(snapshotPath(), snapshotLimit);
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
    const ParseResult readings =
        AntigravityParser::parse(snapshot, observedAt ? *observedAt : QDateTime::currentDateTimeUtc());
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

Result<void> install()
{
    bool python = ExecutableLocator::isExecutable(u"/usr/bin/python3"_s);
    const QStringList path =
        ExecutableLocator::environment().value(u"PATH"_s).split(u':', Qt::SkipEmptyParts);
    for (qsizetype i = 0; !python && i < path.size(); ++i)
        python = ExecutableLocator::isExecutable(path[i] + u"/python3"_s);
    if (!python)
        return std::unexpected(BridgeError::pythonMissing);

    const QString settingsFile = settingsPath();
    const auto existing = readSettings();
    if (!existing)
        return std::unexpected(existing.error());
    const auto settings = settingsWithEntry(*existing ? &**existing : nullptr);
    if (!settings)
        return std::unexpected(settings.error());

    const QString support = folder();
    if (auto made = FileOperations::makePath(support, 0700); !made)
        return outcome(made);
    if (auto written =
            FileOperations::writeAtomically(support + u'/' + filterName, filterScript(support), 0600);
        !written)
        return outcome(written);
    if (auto written =
            FileOperations::writeAtomically(support + u'/' + bridgeName, bridgeScript(support), 0700);
        !written)
        return outcome(written);

    const QString settingsFolder = QFileInfo(settingsFile).path();
    if (auto made = FileOperations::makePath(settingsFolder, std::nullopt); !made)
        return outcome(made);
    if (*existing && !connectedIn(**existing)) {
        const QString stamp =
            QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-ddTHH:mm:ssZ"_s).replace(u':', u'-');
        const QString backup = settingsFolder + u"/settings.json.quotaglass-backup-"_s + stamp;
        // The backup is the very text the new settings were made from.
        if (auto copied = FileOperations::writeWithoutReplacing(backup, **existing, 0600); !copied)
            return outcome(copied);
    }
    // A linked settings file (a dotfile manager's) keeps its links and its target's mode.
    const auto target = FileOperations::finalTarget(settingsFile);
    if (!target)
        return std::unexpected(target.error());
    const mode_t mode = *target == settingsFile ? 0600 : FileOperations::modeOf(*target).value_or(0600);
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
    QFile::remove(snapshotPath());
    return {};
}

} // namespace AntigravityBridge
