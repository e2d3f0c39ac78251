// SPDX-License-Identifier: MIT
// The yardstick: a bare Qt tray program with an icon and a 365x590 widget, hidden unless --show.
// Runs for the given seconds, then prints its resident set in kB.
#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool show = app.arguments().contains(QStringLiteral("--show"));
    const int seconds = app.arguments().constLast().toInt();
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    QWidget panel;
    panel.setFixedSize(365, 590);
    if (show)
        panel.show();
    QTimer::singleShot(seconds * 1000, &app, [] {
        QFile status(QStringLiteral("/proc/self/status"));
        status.open(QIODevice::ReadOnly);
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                std::printf("%ld\n", line.mid(6).trimmed().split(' ').first().toLong());
        }
        QCoreApplication::quit();
    });
    return app.exec();
}
