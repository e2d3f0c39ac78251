// SPDX-License-Identifier: MIT
#include "XdgAutostartService.h"

#include "AppPaths.h"
#include "PrivateFolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Key=value lines of the [Desktop Entry] group.
QHash<QString, QString> desktopEntry(const QByteArray &contents)
{
    QHash<QString, QString> values;
    bool inEntry = false;
    for (const QByteArray &rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            // Any other group header switches reading off again, so an Exec key of a desktop
            // action cannot replace the entry's own.
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Skips comments, lines without an equals sign and lines with an empty key. Only the first
        // equals sign splits, so a value may contain more; of a repeated key the last one wins.
        if (!inEntry || line.startsWith(u'#') || equals <= 0)
            continue;
        values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return values;
}

} // namespace

XdgAutostartService::XdgAutostartService(QString program) : m_program(std::move(program)) {}

// Writes a program path as an Exec value in three layers: percent signs doubled, the argument
// quoted if needed, then string escapes. The path /opt/a $b is first quoted as "/opt/a \$b" and
// then stored as "/opt/a \\$b". programOf undoes the layers in reverse, so the two must change
// together.
QString XdgAutostartService::execValue(const QString &program)
{
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
    QString argument = program;
    // A single percent sign would start a field code such as %f.
    argument.replace(u'%', u"%%"_s);
    if (std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); })) {
        QString quoted = u"\""_s;
        for (const QChar c : std::as_const(argument)) {
            // Inside double quotes these four still have a meaning and need a backslash; the other
            // reserved characters are covered by the quotes alone.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        argument = quoted + u'"';
    }
    // The value itself is a string: its own escapes come on top of the quoting.
    QString escaped;
    for (const QChar c : std::as_const(argument)) {
        if (c == u'\\')
            escaped += u"\\\\"_s;
        else if (c == u'\n')
            escaped += u"\\n"_s;
        else if (c == u'\t')
            escaped += u"\\t"_s;
        else if (c == u'\r')
            escaped += u"\\r"_s;
        else
            escaped += c;
    }
    return escaped;
}

// Returns the program of an Exec value and ignores its arguments. An empty value or a quote that
// is never closed gives nothing.
std::optional<QString> XdgAutostartService::programOf(const QString &execValue)
{
    QString unescaped;
    // String escapes are undone in one pass from left to right, so two backslashes and an n become
    // a backslash and an n, not a line break. A lone backslash at the end is kept.
    for (qsizetype i = 0; i < execValue.size(); ++i) {
        if (execValue[i] == u'\\' && i + 1 < execValue.size()) {
            const QChar next = execValue[++i];
            unescaped += next == u's'   ? u' '
                         : next == u'n' ? u'\n'
                         : next == u't' ? u'\t'
                         : next == u'r' ? u'\r'
                                        : next;
        } else {
            unescaped += execValue[i];
        }
    }
    QString program;
    qsizetype i = 0;
    if (unescaped.startsWith(u'"')) {
        // Stops at the first quote that no backslash precedes; an escaped character is taken as it
        // is.
        for (i = 1; i < unescaped.size() && unescaped[i] != u'"'; ++i) {
            if (unescaped[i] == u'\\' && i + 1 < unescaped.size())
                ++i;
            program += unescaped[i];
        }
        if (i >= unescaped.size())
            return std::nullopt;
    } else {
        program = unescaped.section(u' ', 0, 0);
    }
    // Done last, matching execValue, which doubles percent signs before anything else.
    program.replace(u"%%"_s, u"%"_s);
    return program.isEmpty() ? std::nullopt : std::optional(program);
}

// Derives the state from the file on each call and keeps none, so changes made by the desktop or
// the user show at once.
LoginItemStatus XdgAutostartService::status() const
{
    QFile file(AppPaths::autostartEntry());
    if (!file.open(QIODevice::ReadOnly))
        return LoginItemStatus::notRegistered;
    const QHash<QString, QString> entry = desktopEntry(file.readAll());
    const std::optional<QString> program = programOf(entry.value(u"Exec"_s));
    // Tested before the switches below: an entry whose program is gone is notFound even when it is
    // also disabled. Directories need their own test, since they usually pass X_OK.
    if (!program || ::access(QFile::encodeName(*program).constData(), X_OK) != 0 ||
        QFileInfo(*program).isDir())
        return LoginItemStatus::notFound;
    // Either key can switch an entry off while its file stays. With both absent the entry counts
    // as enabled.
    if (entry.value(u"Hidden"_s) == u"true" || entry.value(u"X-GNOME-Autostart-enabled"_s) == u"false")
        return LoginItemStatus::requiresApproval;
    return LoginItemStatus::enabled;
}

std::expected<void, QString> XdgAutostartService::registerItem()
{
    // An empty m_program stands for the running executable.
    const QString program = m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program;
    if (!PrivateFolders::make(QFileInfo(AppPaths::autostartEntry()).path()))
        return std::unexpected(u"Složku automatického spouštění nelze vytvořit."_s);
    // Writes to a temporary file that commit renames into place, so a failure leaves an existing
    // entry as it was.
    QSaveFile file(AppPaths::autostartEntry());
    // Given its mode before a byte is written: the umask is no measure for our files.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return std::unexpected(file.errorString());
    const QString entry = u"[Desktop Entry]\n"
                          u"Type=Application\n"
                          u"Name=Quotaglass\n"
                          u"Comment=Remaining usage of AI coding assistants\n"
                          u"Icon=dev.quotaglass.Quotaglass\n"
                          u"Exec="_s +
                          execValue(program) +
                          u"\n"
                          u"Terminal=false\n"
                          u"X-GNOME-Autostart-enabled=true\n"_s;
    // The result needs no check here: QSaveFile remembers a failed write, and commit then fails.
    file.write(entry.toUtf8());
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

// An entry that does not exist is already unregistered and counts as success.
std::expected<void, QString> XdgAutostartService::unregisterItem()
{
    QFile file(AppPaths::autostartEntry());
    if (file.exists() && !file.remove())
        return std::unexpected(file.errorString());
    return {};
}

void XdgAutostartService::openSystemSettings()
{
    // Registration may never have run, so the folder is created first to give the file manager
    // something to open. A failure here is not reported.
    const QString folder = QFileInfo(AppPaths::autostartEntry()).path();
    (void)PrivateFolders::make(folder);
    QProcess::startDetached(u"xdg-open"_s, {folder});
}
