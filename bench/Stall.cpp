// SPDX-License-Identifier: MIT
// The longest gap between two main-loop turns while a refresh cycle takes the worst answers of the
// real shapes (a 2 MB Codex reply of ten thousand pools, a 1 MB Gemini output of eight thousand
// buckets) with the dashboard shown; then the resident set. Prints one JSON line.
// Usage: bench_stall FAKE_CODEX FAKE_GEMINI_HELPER [HISTORY_FILE]
#include "AntigravitySource.h"
#include "ClaudeSource.h"
#include "CodexClient.h"
#include "CodexSource.h"
#include "DashboardView.h"
#include "GeminiClient.h"
#include "GeminiSource.h"
#include "PanelPlatform.h"
#include "ResidentSet.h"
#include "ThreadCpu.h"

#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3 && argc != 4)
        return 2;
    const QString codex = QString::fromLocal8Bit(argv[1]);
    const QString helper = QString::fromLocal8Bit(argv[2]);
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    qputenv("FAKE_CODEX_MODE", "pools");
    qputenv("FAKE_GEMINI_MODE", "buckets");

    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("Quotaglass.conf")), QSettings::IniFormat);
    QuotaSourceList sources;
    sources.push_back(std::make_unique<CodexSource>(
        Account{.provider = QuotaProvider::codex}, settings,
        CodexSource::Options{[codex](QSettings &) { return std::optional(codex); },
                             CodexSource::realOptions().fetch}));
    sources.push_back(std::make_unique<AntigravitySource>(Account{.provider = QuotaProvider::antigravity},
                                                          Clock::system()));
    sources.push_back(std::make_unique<ClaudeSource>(
        Account{.provider = QuotaProvider::claude}, [](bool) -> QCoro::Task<ReadingsResult> {
            co_return std::unexpected(ClaudeClientError::signInRequired);
        }));
    sources.push_back(std::make_unique<GeminiSource>(
        Account{.provider = QuotaProvider::gemini}, settings,
        GeminiSource::Options{
            [](QSettings &) { return std::optional(QStringLiteral("/opt/gemini")); },
            [node, helper](QString executable) { return GeminiClient::fetch(executable, node, helper); }}));
    UsageStore store(settings, false, std::move(sources));
    // With a history file, each refresh is also written, as in the tray application.
    std::optional<HistoryStore> history;
    if (argc == 4) {
        history.emplace(QString::fromLocal8Bit(argv[3]), HistoryStore::Role::application);
        store.setHistory(&*history);
    }
    LaunchAtLoginController login(std::make_unique<ScriptedLogin>(), settings);
    auto backend = std::make_unique<RecordingBackend>();
    backend->configures = false;
    TelemetryStore telemetry(settings, std::move(backend));
    DashboardView dashboard(store, login, telemetry, settings);
    dashboard.show();

    // The wall gap between two turns, and the main thread's own CPU in it: the CPU figure is what
    // our code cost, steadier than the wall on a shared machine.
    QElapsedTimer sinceLastTurn;
    qint64 longestGap = 0, longestTurnCpu = 0, lastCpu = threadCpuNanoseconds();
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceLastTurn.nsecsElapsed());
        const qint64 cpu = threadCpuNanoseconds();
        longestTurnCpu = std::max(longestTurnCpu, cpu - lastCpu);
        lastCpu = cpu;
        sinceLastTurn.restart();
    });
    sinceLastTurn.start();
    turn.start();
    QCoro::waitFor(store.refresh());
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(300)));
    turn.stop();

    const bool tookBoth = !store.snapshot(QuotaProvider::codex).readings.isEmpty() &&
                          !store.snapshot(QuotaProvider::gemini).readings.isEmpty();
    for (const ProviderSnapshot *snapshot :
         {&store.snapshot(QuotaProvider::codex), &store.snapshot(QuotaProvider::gemini)}) {
        if (snapshot->error)
            std::fprintf(stderr, "%s\n", qPrintable(*snapshot->error));
    }
    std::printf("{\"maxGapMs\": %.3f, \"maxTurnCpuMs\": %.3f, \"rssKb\": %ld, \"payloadsRead\": %s}\n",
                double(longestGap) / 1e6, double(longestTurnCpu) / 1e6, residentKilobytes(),
                tookBoth ? "true" : "false");
    return tookBoth ? 0 : 1;
}
