// SPDX-License-Identifier: MIT
// The yardstick: a bare Qt tray program with an icon and a 365x590 panel of as many labels and bars
// as the dashboard shows for four providers, text drawn and fonts loaded. The panel is shown from
// --show-at seconds to --hide-at seconds, and whenever /panel's show is called on the session bus
// (dev.quotaglass.BenchBare); the program exits after --exit-at. Memory is read from outside.
#include <QApplication>
#include <QDBusConnection>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

int secondsAfter(const QStringList &arguments, const QString &option, int fallback)
{
    const qsizetype at = arguments.indexOf(option);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setToolTip(QStringLiteral("C 42% · A 80% · Cl 13% · G 100%"));
    tray.show();

    // Four cards of a title, a status line and an age; six rows of a name, a value, a bar, a reset
    // line and a pace line; a header and a footer.
    QWidget panel;
    panel.setFixedSize(365, 590);
    auto *layout = new QVBoxLayout(&panel);
    layout->addWidget(new QLabel(QStringLiteral("Quotaglass · C 42% · A 80% · Cl 13% · G 100%")));
    for (int card = 0; card < 4; ++card) {
        layout->addWidget(new QLabel(QStringLiteral("<b>Provider %1</b>").arg(card)));
        layout->addWidget(new QLabel(QStringLiteral("Poslední údaj: 10:36, před 2 minutami")));
        layout->addWidget(new QLabel(QStringLiteral("Plan tier")));
    }
    for (int row = 0; row < 6; ++row) {
        layout->addWidget(new QLabel(QStringLiteral("Codex · 5 h          %1 % zbývá").arg(row * 15)));
        auto *bar = new QProgressBar;
        bar->setValue(row * 15);
        bar->setTextVisible(false);
        layout->addWidget(bar);
        layout->addWidget(new QLabel(QStringLiteral("Obnovení: 20. 12. 2026 10:36")));
        layout->addWidget(new QLabel(QStringLiteral("Při tomto tempu dojde za 45 min, obnovení za 2 h")));
    }
    layout->addWidget(new QLabel(QStringLiteral("Obnovit · Nastavení · Ukončit")));

    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.registerObject(QStringLiteral("/panel"), &panel, QDBusConnection::ExportAllSlots);
    bus.registerService(QStringLiteral("dev.quotaglass.BenchBare"));

    QTimer::singleShot(secondsAfter(arguments, QStringLiteral("--show-at"), 3600) * 1000, &panel,
                       &QWidget::show);
    QTimer::singleShot(secondsAfter(arguments, QStringLiteral("--hide-at"), 3600) * 1000, &panel,
                       &QWidget::hide);
    QTimer::singleShot(secondsAfter(arguments, QStringLiteral("--exit-at"), 3600) * 1000, &app,
                       &QCoreApplication::quit);
    return app.exec();
}
