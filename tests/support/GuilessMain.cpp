// SPDX-License-Identifier: MIT
#include "TestSupport.h"

#include <QCoreApplication>

// Runs the registered tests with a QCoreApplication, so no display is needed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return TestSupport::runRegisteredTests(argc, argv);
}
