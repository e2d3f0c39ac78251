// SPDX-License-Identifier: MIT
// The yardstick of the command line's fixed cost: a Qt program that starts its event loop and exits.
#include <QCoreApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
