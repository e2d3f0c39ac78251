// SPDX-License-Identifier: MIT
// In-process figures: the refresh cycle's concurrency and each parser's cost over the JSON decoder.
#include "AntigravityParser.h"
#include "ClaudeParser.h"
#include "ClaudeSource.h"
#include "CodexParser.h"
#include "CodexSource.h"
#include "GeminiParser.h"
#include "GeminiSource.h"
#include "Payloads.h"
#include "UsageStore.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

namespace {

// Registers two kinds of benchmark, both timed by hand and run by Google Benchmark. One drives a
// UsageStore refresh over sources whose fetches only wait providerTime, and reports the elapsed
// time as a multiple of it. The other times JSON decoding alone against decoding plus one
// provider's parser, on payloads built at start-up. The timers and waitFor need an event loop, so
// main creates the QCoreApplication before it runs the benchmarks.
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

// A cycle over fake providers that each take the same known time, as a multiple of it: up to
// UsageStore::concurrentFetches sources take one provider's time, more take one more per that many.
void cycleConcurrency(benchmark::State &state)
{
    // Declared before the store, so it is destroyed after it. The settings live in a fresh
    // temporary folder, away from the user's own file.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("Quotaglass.conf")), QSettings::IniFormat);
    const auto located = [](QSettings &) { return std::optional(QStringLiteral("/fake")); };
    QuotaSourceList sources;
    for (int i = 0; i < state.range(0); ++i) {
        // The first source of each kind has an empty key and later ones their index, so no two
        // accounts of a provider share one: i = 0 and i = 3 are both Codex, the second keyed "3".
        const QString key = i < 3 ? QString() : QString::number(i);
        switch (i % 3) {
        case 0:
            sources.push_back(std::make_unique<CodexSource>(
                Account{.provider = QuotaProvider::codex, .key = key}, settings,
                CodexSource::Options{located, [](QString) { return takes(providerTime); }}));
            break;
        case 1:
            sources.push_back(
                std::make_unique<ClaudeSource>(Account{.provider = QuotaProvider::claude, .key = key},
                                               [](bool) { return takes(providerTime); }));
            break;
        default:
            sources.push_back(std::make_unique<GeminiSource>(
                Account{.provider = QuotaProvider::gemini, .key = key}, settings,
                GeminiSource::Options{located, [](QString) { return takes(providerTime); }}));
        }
    }
    UsageStore store(settings, false, std::move(sources));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // waitFor runs an event loop until the refresh finishes, which lets the fake fetches'
        // timers fire.
        QCoro::waitFor(store.refresh());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // With 200 ms per provider, a 400 ms cycle gives 2.0. The counter is assigned, not added
        // to, so the last iteration's value stays.
        state.counters["ratio"] = double(timer.nsecsElapsed()) / 1e6 / double(providerTime.count());
    }
    state.counters["atOnce"] = UsageStore::concurrentFetches;
}
// The largest count leaves one source over after two full rounds, so by the rule above it needs a
// third: about 600 ms, a ratio near 3.
BENCHMARK(cycleConcurrency)
    ->Arg(3)
    ->Arg(UsageStore::concurrentFetches)
    ->Arg(2 * UsageStore::concurrentFetches + 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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
    // Decodes afresh instead of reusing a document, so the ratio includes the decoding itself: 1.0
    // would mean that parsing costs nothing.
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
        // Only the combined run counts as the iteration's time, so the byte rate set below is that
        // of decoding plus parsing.
        state.SetIterationTime(double(withParse) / 1e9);
    }
    // A ratio of sums, not a mean of ratios: 40 ms of decoding against 50 ms combined gives 1.25.
    state.counters["ratio"] = double(parsing) / double(decoding);
    state.SetBytesProcessed(qint64(state.iterations()) * payload.size());
}

// Fits the parser's two arguments to the one-argument function pointer that parseOverhead takes;
// the clock reading falls inside the timed work.
ParseResult antigravityNow(const QJsonObject &object)
{
    return AntigravityParser::parse(object, QDateTime::currentDateTimeUtc());
}

const QByteArray codexPayload = Payloads::codexReply(7000);
const QByteArray geminiPayload = Payloads::geminiOutput(6500);
const QByteArray antigravityPayload = Payloads::antigravitySnapshot(5000);
const QByteArray claudePayload = Payloads::claudeUsage(5000);

} // namespace

BENCHMARK_CAPTURE(parseOverhead, codex, &CodexParser::parse, codexPayload)->UseManualTime();
BENCHMARK_CAPTURE(parseOverhead, gemini, &GeminiParser::parse, geminiPayload)->UseManualTime();
BENCHMARK_CAPTURE(parseOverhead, antigravity, &antigravityNow, antigravityPayload)->UseManualTime();
BENCHMARK_CAPTURE(parseOverhead, claude, &ClaudeParser::parse, claudePayload)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
