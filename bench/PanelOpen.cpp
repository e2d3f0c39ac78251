// SPDX-License-Identifier: MIT
// The first opening of the panel in a program that has not shown it yet, built as the tray builds it
// for a click: the main thread's longest turn (its CPU) from the click until the panel has drawn,
// with ACCOUNTS accounts of each provider holding readings. Prints one JSON line.
// Usage: bench_panel_open ACCOUNTS [at-once]   (at once: built in one turn, as before a click's panel
// was built in turns)
#include "DashboardView.h"
#include "PanelPlatform.h"
#include "ProviderCard.h"
#include "ScriptedSources.h"
#include "ThreadCpu.h"

#include <QApplication>
#include <QCoroTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3)
        return 2;
    const bool atOnce = argc == 3 && qstrcmp(argv[2], "at-once") == 0;
    const int accounts = std::max(1, std::atoi(argv[1]));
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
    Script script;
    for (auto &[provider, part] : script.providers) {
        part = ScriptedProvider{.answer = QList<QuotaReading>{reading(u"a"_s, 30), reading(u"b"_s, 70)},
                                .delay = 0ms};
    }
    QuotaSourceList sources = script.sources();
    for (QuotaProvider provider : QuotaProviders::allCases()) {
        for (int added = 1; added < accounts; ++added) {
            sources.push_back(std::make_unique<Script::Source>(
                script,
                Account{.provider = provider, .key = u"k%1"_s.arg(added), .name = u"Účet %1"_s.arg(added)}));
        }
    }
    UsageStore store(settings, false, std::move(sources));
    QCoro::waitFor(store.refresh());
    LaunchAtLoginController login(std::make_unique<ScriptedLogin>(), settings);
    auto backend = std::make_unique<RecordingBackend>();
    backend->configures = false;
    TelemetryStore telemetry(settings, std::move(backend));
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(200)));

    qint64 longestTurnCpu = 0, lastCpu = threadCpuNanoseconds();
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 cpu = threadCpuNanoseconds();
        longestTurnCpu = std::max(longestTurnCpu, cpu - lastCpu);
        lastCpu = cpu;
    });
    std::unique_ptr<DashboardView> dashboard;
    turn.start();
    // As the tray opens it on a click: built in turns, shown once whole.
    QTimer::singleShot(0, [&] {
        dashboard = std::make_unique<DashboardView>(
            store, login, telemetry, settings, false, Clock::system(), nullptr,
            atOnce ? DashboardView::Building::atOnce : DashboardView::Building::inTurns);
        const auto show = [&] {
            dashboard->resize(dashboard->preferredSize());
            dashboard->show();
        };
        if (dashboard->isBuilt())
            show();
        else
            QObject::connect(dashboard.get(), &DashboardView::built, show);
    });
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(1000)));
    turn.stop();
    std::printf("{\"accounts\": %d, \"maxTurnCpuMs\": %.3f, \"cards\": %d, \"shown\": %s}\n", accounts,
                double(longestTurnCpu) / 1e6, int(dashboard->findChildren<ProviderCard *>().size()),
                dashboard->isVisible() ? "true" : "false");
    return dashboard->isVisible() ? 0 : 1;
}
