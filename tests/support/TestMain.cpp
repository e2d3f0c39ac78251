// SPDX-License-Identifier: MIT
#include "TestSupport.h"

#include <QCoreApplication>

#include <memory>

// Creates the registered test objects one at a time, runs each through QtTest and returns the
// summed failures, which both mains use as exit code.
int TestSupport::runRegisteredTests(int argc, char **argv)
{
    // argv[1] may name one test class; the rest go to QtTest.
    QString only;
    // The program name stays in front because QtTest does not read the first entry as an option.
    QStringList arguments{QString::fromLocal8Bit(argv[0])};
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (i == 1 && !argument.startsWith(u'-'))
            only = argument;
        else
            arguments.append(argument);
    }
    int failures = 0;
    bool ran = false;
    for (const auto &[name, factory] : registry()) {
        if (!only.isEmpty() && name != only)
            continue;
        ran = true;
        std::unique_ptr<QObject> test(factory());
        failures += QTest::qExec(test.get(), arguments);
    }
    // If no class matched, the result is 1, so a mistyped name cannot pass as success.
    return ran ? failures : 1;
}
