// SPDX-License-Identifier: MIT
#include "CommandLine.h"
#include "QuotaglassApp.h"
#include "WaylandPanelPlacer.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quotaglass"));
    QCoreApplication::setApplicationName(QStringLiteral("Quotaglass"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUOTAGLASS_VERSION));

    if (argc > 1 && CommandLine::isCommand(QString::fromLocal8Bit(argv[1]))) {
        QCoreApplication app(argc, argv);
        return CommandLine::run(QCoreApplication::arguments());
    }

    const bool graphical = qEnvironmentVariableIsSet("DISPLAY") ||
                           qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
                           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    if (!graphical) {
        bool informational = false;
        for (int i = 1; i < argc; ++i) {
            const QByteArray argument = argv[i];
            informational = informational || argument == "--help" || argument == "-h" ||
                            argument == "--version" || argument == "-v";
        }
        if (!informational) {
            std::fprintf(stderr,
                         "quotaglass: no graphical session here (neither DISPLAY nor WAYLAND_DISPLAY); "
                         "use 'quotaglass status' instead.\n");
            return CommandLine::failed;
        }
        QCoreApplication app(argc, argv);
        return CommandLine::run(QCoreApplication::arguments());
    }

    WaylandPanelPlacer::prepareEnvironment();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setDesktopFileName(QStringLiteral("dev.quotaglass.Quotaglass"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Remaining usage of AI coding assistants, in the system tray."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    QuotaglassApp quotaglass;
    return app.exec();
}
