// SPDX-License-Identifier: MIT
#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quotaglass"));
    QCoreApplication::setApplicationName(QStringLiteral("Quotaglass"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUOTAGLASS_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Remaining usage allowance of AI coding assistants."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);
    return 0;
}
