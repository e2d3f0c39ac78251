// SPDX-License-Identifier: MIT
#include "AntigravityBridge.h"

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

// Connects a command-line tool's status line to this program and reads back the quota snapshot
// found in the support folder. install() writes two scripts there and then enters the bridge
// script's command in the tool's settings; removeConnection() takes that entry out again. fetch()
// reports data only while the entry is present. An entry is recognised by the bridge script's file
// name inside its command, so that name must stay the same across installs.
const QString bridgeName = u"statusline-bridge.sh"_s;
const QString filterName = u"quota-filter.py"_s;

// Used both as the fallback in folder() and by statusLineCommand() to tell whether the folder is
// the usual one.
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
    // Inside single quotes only the quote itself is special, so each one closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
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
        // The quote and the backslash are written as \x22 and \x5c, so no byte can end the literal
        // or start an escape.
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\')
            literal += c;
        else
            literal += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
    }
    return literal + '"';
}

// The scripts are built into the program, so a missing one is a build mistake and ends the
// process.
QByteArray resourceText(const QString &name)
{
    QFile file(u":/antigravity/"_s + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing built-in resource %s", qPrintable(name));
    return file.readAll();
}

// Looks for the script name anywhere in the command, so an entry that points to a different
// support folder still counts as ours.
bool isOurCommand(const QJsonValue &statusLine)
{
    const QJsonValue command = statusLine.toObject().value("command"_L1);
    return statusLine.isObject() && command.isString() && command.toString().contains(bridgeName);
}

// An unreadable file, broken JSON and a top-level array all give the same empty result.
std::optional<QJsonObject> readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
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
    // A relative data home would depend on the working directory, so it is ignored just like an
    // empty or unset one.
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
    // In the default folder the command keeps $HOME for the shell to expand. Elsewhere the
    // absolute path is written out, with its special characters escaped.
    if (folder() == defaultFolder())
        return u"\"$HOME/.local/share/Quotaglass/"_s + bridgeName + u'"';
    return doubleQuotedForShell(folder() + u'/' + bridgeName);
}

QByteArray bridgeScript(const QString &folder)
{
    // The path goes in as encoded file-name bytes, already quoted for the shell, so the script
    // text must not put quotes around the placeholder.
    return resourceText(bridgeName)
        .replace("@QUOTAGLASS_FILTER_SHELL@",
                 singleQuotedForShell(QFile::encodeName(folder + u'/' + filterName)));
}

QByteArray filterScript(const QString &folder)
{
    // Here the placeholder becomes a complete Python bytes literal, which keeps folder names
    // intact whatever their encoding.
    return resourceText(filterName)
        .replace("@QUOTAGLASS_FOLDER_PYTHON@", pythonBytesLiteral(QFile::encodeName(folder)));
}

// Works on bytes already read, so install() can test the same contents it is about to change.
static bool connectedIn(const QByteArray &settings)
{
    const QJsonDocument document = QJsonDocument::fromJson(settings);
    return document.isObject() && isOurCommand(document.object().value("statusLine"_L1));
}

bool isConnected()
{
    QFile file(settingsPath());
    return file.open(QIODevice::ReadOnly) && connectedIn(file.readAll());
}

Result<ProviderSnapshot> fetch()
{
    // The entry is checked before the snapshot, so a snapshot left over from an earlier connection
    // is not reported.
    if (!isConnected())
        return std::unexpected(BridgeError::notConnected);
    const std::optional<QJsonObject> snapshot = readObject(snapshotPath());
    if (!snapshot)
        return std::unexpected(BridgeError::noSignal);
    const ParseResult readings = QuotaParser::antigravity(*snapshot);
    if (!readings)
        return std::unexpected(readings.error());

    // The capture time may be a number or a numeric string. When it is absent or out of range,
    // year 1 is used below, so the readings look very old rather than fresh.
    std::optional<QDateTime> observedAt;
    if (const auto seconds = QuotaParser::doubleValue(snapshot->value("capturedAt"_L1)))
        observedAt = QuotaParser::instantFromEpochSeconds(*seconds);
    const QJsonValue planTier = snapshot->value("plan_tier"_L1);
    return ProviderSnapshot{
        .readings = *readings,
        .observedAt = observedAt.value_or(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)),
        .error = std::nullopt,
        .detail = planTier.isString() ? std::optional(planTier.toString()) : std::nullopt,
    };
}

// A null pointer means there is no settings file and starts from an empty object. Existing
// contents must be a JSON object; an empty file is therefore refused, not overwritten.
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
        // Someone else's command is never replaced, nor is a statusLine that is not an object. An
        // object without a text command is free to take.
        if (!statusLine.isObject() || (command.isString() && !command.toString().contains(bridgeName)))
            return std::unexpected(BridgeError::existingHook);
    }
    // Inserting replaces the whole statusLine member; the other top-level settings stay as they
    // were.
    settings.insert(u"statusLine"_s, QJsonObject{{u"type"_s, u"command"_s},
                                                 {u"command"_s, statusLineCommand()},
                                                 {u"enabled"_s, true},
                                                 {u"stack_with_default"_s, true}});
    return settings;
}

// An empty result means there is nothing to remove and the file need not be written.
std::optional<QJsonObject> settingsWithoutEntry(const QByteArray &existing)
{
    const QJsonDocument document = QJsonDocument::fromJson(existing);
    if (!document.isObject() || !isOurCommand(document.object().value("statusLine"_L1)))
        return std::nullopt;
    QJsonObject settings = document.object();
    QJsonObject statusLine = settings.value("statusLine"_L1).toObject();
    statusLine.remove("command"_L1);
    static const QStringList ours{u"type"_s, u"enabled"_s, u"stack_with_default"_s};
    const QStringList remaining = statusLine.keys();
    // When only keys that install() also writes are left, the whole member goes. With a further
    // key, the object stays and loses just its command.
    if (std::all_of(remaining.begin(), remaining.end(),
                    [](const QString &key) { return ours.contains(key); }))
        settings.remove("statusLine"_L1);
    else
        settings.insert(u"statusLine"_s, statusLine);
    return settings;
}

// All checks come before the first write, and the scripts are in place before the settings mention
// them, so a failure on the way never leaves a new entry pointing to a missing script.
Result<void> install()
{
    // The fixed path is tried first; the PATH folders are searched only if that fails.
    bool python = ExecutableLocator::isExecutable(u"/usr/bin/python3"_s);
    const QStringList path =
        ExecutableLocator::environment().value(u"PATH"_s).split(u':', Qt::SkipEmptyParts);
    for (qsizetype i = 0; !python && i < path.size(); ++i)
        python = ExecutableLocator::isExecutable(path[i] + u"/python3"_s);
    if (!python)
        return std::unexpected(BridgeError::pythonMissing);

    const QString settingsFile = settingsPath();
    const bool settingsExist = QFileInfo::exists(settingsFile);
    QByteArray existing;
    if (settingsExist) {
        QFile file(settingsFile);
        if (!file.open(QIODevice::ReadOnly))
            return std::unexpected(BridgeError::invalidSettings);
        existing = file.readAll();
    }
    // Existence is passed on separately from the contents, because an empty file and no file are
    // treated differently.
    const auto settings = settingsWithEntry(settingsExist ? &existing : nullptr);
    if (!settings)
        return std::unexpected(settings.error());

    const QString support = folder();
    if (auto made = FileOperations::makePath(support, 0700); !made)
        return outcome(made);
    if (auto written =
            FileOperations::writeAtomically(support + u'/' + filterName, filterScript(support), 0600);
        !written)
        return outcome(written);
    // The command runs this script by its path, so it needs the execute permission that the filter
    // does without.
    if (auto written =
            FileOperations::writeAtomically(support + u'/' + bridgeName, bridgeScript(support), 0700);
        !written)
        return outcome(written);

    const QString settingsFolder = QFileInfo(settingsFile).path();
    if (!QDir().mkpath(settingsFolder))
        return std::unexpected(FileOperations::errorFor(settingsFolder, EACCES));
    // A backup is made only when the existing file does not hold our entry yet, so repeated
    // installs do not pile up copies. If the copy fails, the settings stay untouched.
    if (settingsExist && !connectedIn(existing)) {
        // Colons in the time become hyphens, 03:04:05 turning into 03-04-05. Names are unique per
        // second only, and a clash ends the install with an error.
        const QString stamp =
            QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-ddTHH:mm:ssZ"_s).replace(u':', u'-');
        const QString backup = settingsFolder + u"/settings.json.quotaglass-backup-"_s + stamp;
        if (auto copied = FileOperations::copyWithoutReplacing(settingsFile, backup, 0600); !copied)
            return outcome(copied);
    }
    return outcome(FileOperations::writeAtomically(settingsFile, serialized(*settings), 0600));
}

// A settings file that is missing, cannot be opened or does not hold our entry counts as already
// disconnected and gives success.
Result<void> removeConnection()
{
    QFile file(settingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<QJsonObject> settings = settingsWithoutEntry(file.readAll());
    file.close();
    if (!settings)
        return {};
    // Removal leaves the file's mode as it was.
    const mode_t mode = FileOperations::modeOf(settingsPath()).value_or(0600);
    if (auto written = FileOperations::writeAtomically(settingsPath(), serialized(*settings), mode); !written)
        return outcome(written);
    // The snapshot goes only after the settings are written, and a failure to delete it is not
    // reported. The scripts stay in the folder.
    QFile::remove(snapshotPath());
    return {};
}

} // namespace AntigravityBridge
