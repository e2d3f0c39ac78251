// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quotaglass"));
    QCoreApplication::setApplicationName(QStringLiteral("Quotaglass"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUOTAGLASS_VERSION));

    QCoreApplication app(argc, argv);
    return CommandLine::run(QCoreApplication::arguments());
}
