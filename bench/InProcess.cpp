// SPDX-License-Identifier: MIT
// In-process figures: the refresh cycle's concurrency and each parser's cost over the JSON decoder.
#include "Payloads.h"
#include "QuotaParser.h"
#include "UsageStore.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

namespace {

constexpr auto providerTime = 200ms;

QCoro::Task<ReadingsResult> takes(std::chrono::milliseconds time)
{
    // A precise timer: the default coarse one may fire up to 5 % early and flatter the ratio.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(time);
    co_await qCoro(&timer).waitForTimeout();
    co_return QList<QuotaReading>{QuotaReading{QStringLiteral("r"), QStringLiteral("r"), 50.0, {}, {}, {}}};
}

// A cycle over three fake providers that each take the same known time, as a multiple of it.
void cycleConcurrency(benchmark::State &state)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("Quotaglass.conf")), QSettings::IniFormat);
    UsageSources sources{
        .findCodex = [](QSettings &) { return std::optional(QStringLiteral("/codex")); },
        .findGemini = [](QSettings &) { return std::optional(QStringLiteral("/gemini")); },
        .fetchCodex = [](QString) { return takes(providerTime); },
        .fetchGemini = [](QString) { return takes(providerTime); },
        .fetchClaude = [](bool) { return takes(providerTime); },
        .antigravityIsConnected = [] { return false; },
        .fetchAntigravity =
            [] { return Result<ProviderSnapshot>(std::unexpected(BridgeError::notConnected)); },
        .installAntigravity = [] { return Result<void>(); },
        .removeAntigravity = [] { return Result<void>(); },
    };
    UsageStore store(settings, false, sources);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(store.refresh());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["ratio"] = double(timer.nsecsElapsed()) / 1e6 / double(providerTime.count());
    }
}
BENCHMARK(cycleConcurrency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Decoding alone and decoding plus parsing, timed back to back in alternating order within each
// iteration: on a shared machine whose speed drifts, only a side-by-side ratio is steady.
void parseOverhead(benchmark::State &state, ParseResult (*parse)(const QJsonObject &),
                   const QByteArray &payload)
{
    const auto timed = [](auto &&work) {
        QElapsedTimer timer;
        timer.start();
        work();
        return timer.nsecsElapsed();
    };
    const auto decodeAlone = [&] {
        const QJsonDocument document = QJsonDocument::fromJson(payload);
        benchmark::DoNotOptimize(document.object().size());
    };
    const auto decodeAndParse = [&] {
        const QJsonDocument document = QJsonDocument::fromJson(payload);
        benchmark::DoNotOptimize(parse(document.object()));
    };
    qint64 decoding = 0, parsing = 0;
    bool decodeFirst = true;
    for (auto _ : state) {
        qint64 alone, withParse;
        if (decodeFirst) {
            alone = timed(decodeAlone);
            withParse = timed(decodeAndParse);
        } else {
            withParse = timed(decodeAndParse);
            alone = timed(decodeAlone);
        }
        decodeFirst = !decodeFirst;
        decoding += alone;
        parsing += withParse;
        state.SetIterationTime(double(withParse) / 1e9);
    }
    state.counters["ratio"] = double(parsing) / double(decoding);
    state.SetBytesProcessed(qint64(state.iterations()) * payload.size());
}

ParseResult antigravityNow(const QJsonObject &object)
{
    return QuotaParser::antigravity(object);
}

const QByteArray codexPayload = Payloads::codexReply(7000);
const QByteArray geminiPayload = Payloads::geminiOutput(6500);
const QByteArray antigravityPayload = Payloads::antigravitySnapshot(5000);
const QByteArray claudePayload = Payloads::claudeUsage(5000);

} // namespace

BENCHMARK_CAPTURE(parseOverhead, codex, &QuotaParser::codex, codexPayload)->UseManualTime();
BENCHMARK_CAPTURE(parseOverhead, gemini, &QuotaParser::gemini, geminiPayload)->UseManualTime();
BENCHMARK_CAPTURE(parseOverhead, antigravity, &antigravityNow, antigravityPayload)->UseManualTime();
BENCHMARK_CAPTURE(parseOverhead, claude, &QuotaParser::claude, claudePayload)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
