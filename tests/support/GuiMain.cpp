// SPDX-License-Identifier: MIT
#include "TestSupport.h"

#include <QApplication>

// Runs the registered tests while a QApplication exists, as widgets require.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return TestSupport::runRegisteredTests(argc, argv);
}
