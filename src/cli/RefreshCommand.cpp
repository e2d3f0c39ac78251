// SPDX-License-Identifier: MIT
#include "RefreshCommand.h"

#include "CommandLine.h"
#include "Print.h"
#include "SettingsFile.h"
#include "StatusCommand.h"
#include "TrayBus.h"
#include "TrayStatus.h"

#include <QCommandLineParser>
#include <QDBusMessage>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace RefreshCommand {

namespace {

// The unique name of the name's owner when it is a program of our own user.
QString ourTray(const QDBusConnection &bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                       u"org.freedesktop.DBus"_s, u"GetNameOwner"_s);
    call << QString::fromLatin1(TrayBus::name);
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(TrayStatus::answerTime.count()));
    const QString owner = reply.arguments().value(0).toString();
    if (reply.type() != QDBusMessage::ReplyMessage ||
        !TrayStatus::isOurUser(bus, owner, TrayStatus::answerTime))
        return {};
    return owner;
}

bool askTray()
{
    const QDBusConnection bus = StatusCommand::sessionBus();
    if (!bus.isConnected())
        return false;
    // Another user's program holding the name is neither asked nor believed: the call goes to the
    // owner whose user was checked.
    const QString tray = ourTray(bus);
    if (tray.isEmpty())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(tray, QString::fromLatin1(TrayBus::objectPath),
                                       QString::fromLatin1(TrayBus::interfaceName), u"Refresh"_s);
    call.setAutoStartService(false);
    return bus.call(call, QDBus::Block, int(TrayStatus::answerTime.count())).type() ==
           QDBusMessage::ReplyMessage;
}

} // namespace

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Refreshes the readings: the running tray application's, else once "
                                     "here, as status does."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"refresh"_s, QString(), u"refresh"_s);
    if (!parser.parse(arguments) || parser.positionalArguments() != QStringList{u"refresh"_s}) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return CommandLine::usageError;
    }
    if (parser.isSet(u"help"_s))
        parser.showHelp(CommandLine::success);
    // Said on standard error: a status bar's on-click reads nothing, a terminal shows what happened.
    QString said;
    if (askTray()) {
        said = u"Žádost o obnovu předána aplikaci v systémové liště."_s;
    } else {
        SettingsFile settings;
        said = u"Aplikace v systémové liště neběží, údaje obnoveny bez ní: "_s +
               StatusCommand::fetched(settings.settings()).value("summary"_L1).toString();
    }
    Print::text(stderr, said + u'\n');
    return CommandLine::success;
}

} // namespace RefreshCommand
