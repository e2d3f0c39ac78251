// SPDX-License-Identifier: MIT
// Two accounts per provider, fetched for real (fake app-servers and helpers as children, a loopback
// usage server): the cycle's wall time against the slowest fetch of the same cycle, and the memory
// each further added account costs. Usage: bench_accounts FAKES_FOLDER
#include "AccountList.h"
#include "ClaudeCredentials.h"
#include "ClaudeSource.h"
#include "CodexClient.h"
#include "CodexSource.h"
#include "GeminiClient.h"
#include "GeminiSource.h"
#include "UsageStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Drives a UsageStore over six sources, two for each of three providers, and prints two sets of
// figures. Timed wraps each source and appends one Span per fetch to a list that main empties
// before a cycle and reads after it, so a cycle's wall time can be set against its slowest fetch.
// main first prepares the settings, the environment, the usage server and the account folders,
// since the fetches depend on them, and starts the shared clock before the first refresh. It then
// hands the store sixty more accounts and divides the growth in memory by their number.
struct Span {
    qint64 start = 0, end = 0;
};
// Shared by the fetches and the cycle loop, so both measure from one origin. It has to be started
// before the first fetch, as an unstarted QElapsedTimer gives undefined readings.
QElapsedTimer clock_;
// Holds the current cycle's fetches in the order they finish. There is no lock, so fetches have to
// resume on the thread that waits for the cycle.
QList<Span> spans;

// Times each fetch of the source it wraps.
class Timed final : public QuotaSource {
public:
    // The base class is initialised before m_inner, so the account is read while inner still owns
    // the source. After the move the pointer is null.
    explicit Timed(std::unique_ptr<QuotaSource> inner)
        : QuotaSource(inner->account()), m_inner(std::move(inner))
    {
    }
    // The time between the two clock readings includes the time this coroutine is suspended, so
    // overlapping fetches each record their full duration.
    QCoro::Task<Result<ProviderSnapshot>> fetch(Request request) override
    {
        Span span{clock_.nsecsElapsed(), 0};
        Result<ProviderSnapshot> result = co_await m_inner->fetch(request);
        span.end = clock_.nsecsElapsed();
        // A failed fetch is recorded too and can be the slowest of its cycle.
        spans << span;
        if (!result)
            std::fprintf(stderr, "fetch failed: %s\n", qPrintable(description(result.error())));
        co_return result;
    }

private:
    std::unique_ptr<QuotaSource> m_inner;
};

// Kilobytes of "Rss", "Pss" and "Private_Clean + Private_Dirty" from smaps_rollup.
std::array<long, 3> memory()
{
    // Linux only. Where the file can't be opened the result stays three zeros.
    QFile file(u"/proc/self/smaps_rollup"_s);
    std::array<long, 3> result{};
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // Files under /proc report a size of zero, so the text is read in one go rather than by a loop
    // that trusts the size.
    for (const QByteArray &line : file.readAll().split('\n')) {
        // For "Rss:    5120 kB" the part after the colon is trimmed to "5120 kB" and its first
        // word gives 5120. Text that is no number gives 0, which does no harm because lines
        // without a wanted prefix are dropped below. The colon in those prefixes keeps out longer
        // names such as "Pss_Anon:".
        const long value = line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLong();
        if (line.startsWith("Rss:"))
            result[0] = value;
        else if (line.startsWith("Pss:"))
            result[1] = value;
        else if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))
            result[2] += value;
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_accounts FAKES_FOLDER\n");
        return 2;
    }
    const QString fakes = QString::fromLocal8Bit(argv[1]);
    const QString node = QStandardPaths::findExecutable(u"node"_s);
    // Declared before the settings and the store, so it is destroyed after them and the folder
    // still exists when the settings write their last changes.
    QTemporaryDir root;
    QSettings settings(root.filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
    settings.setValue(u"showAntigravity"_s, false);
    settings.setValue(u"codexExecutable"_s, fakes + u"/fake-codex"_s);
    // Child processes take their environment when they start, so these are set before any fetch.
    qputenv("FAKE_CODEX_MODE", "normal");
    qputenv("FAKE_GEMINI_MODE", "home");

    QProcess server;
    server.start(u"python3"_s, {fakes + u"/claude-usage-server.py"_s, u"plain"_s, u"plain"_s,
                                root.filePath(u"requests.log"_s)});
    // Blocks without an event loop until the server prints. Its first line is then read as the
    // port and put into the base URL, which has to be in place before the first Claude fetch.
    server.waitForReadyRead(30000);
    qputenv("QUOTAGLASS_CLAUDE_API_BASE_URL",
            "http://127.0.0.1:" + server.readLine().trimmed() + "/per-token");

    // Makes a folder under root holding one file and returns its path. The file is closed when the
    // lambda returns, so the contents are on disk before a child process looks for them.
    const auto folder = [&root](const QString &name, const QString &file, const QByteArray &contents) {
        const QString path = root.filePath(name);
        QDir().mkpath(path);
        QFile out(path + u'/' + file);
        out.open(QIODevice::WriteOnly);
        out.write(contents);
        return path;
    };
    QuotaSourceList sources;
    for (int i = 0; i < 2; ++i) {
        // Gives "00000000" and "00000001", which stay clear of the keys of the accounts added
        // later, as those start at "10000000".
        const QString key = u"0000000%1"_s.arg(i);
        // The two accounts differ in use: 20 for the first and 50 for the second.
        const QString codexHome =
            folder(u"codex%1"_s.arg(i), u"used-percent"_s, QByteArray::number(20 + 30 * i));
        // The callbacks run long after this loop pass has ended, so they capture the folder and
        // the paths by value.
        sources.push_back(std::make_unique<Timed>(std::make_unique<CodexSource>(
            Account{QuotaProvider::codex, key, u"c"_s + key, codexHome, i, {}}, settings,
            CodexSource::Options{[fakes](QSettings &) { return std::optional(fakes + u"/fake-codex"_s); },
                                 [codexHome](QString executable) {
                                     return CodexClient::fetch(std::move(executable),
                                                               CodexClient::accountEnvironment(codexHome));
                                 }})));
        // The tokens end in 10 and 11, so the two accounts send different ones.
        const QString claudeHome =
            folder(u"claude%1"_s.arg(i), u".credentials.json"_s,
                   R"({"claudeAiOauth":{"accessToken":"used-)" + QByteArray::number(10 + i) +
                       R"(","expiresAt":4102444800000}})");
        ClaudeClient::Options options;
        options.credentialLoader = [claudeHome](bool) { return ClaudeCredentials::loadFolder(claudeHome); };
        sources.push_back(std::make_unique<Timed>(std::make_unique<ClaudeSource>(
            Account{QuotaProvider::claude, key, u"cl"_s + key, claudeHome, i, {}}, std::move(options))));
        const QString geminiHome = folder(u"gemini%1"_s.arg(i), u"remaining-fraction"_s, "0.5");
        // The locator only has to return a path. The script that node is given is the fake helper,
        // and the environment built from geminiHome ties the fetch to this account.
        sources.push_back(std::make_unique<Timed>(std::make_unique<GeminiSource>(
            Account{QuotaProvider::gemini, key, u"g"_s + key, geminiHome, i, {}}, settings,
            GeminiSource::Options{[](QSettings &) { return std::optional(u"/usr/bin/true"_s); },
                                  [node, fakes, geminiHome](QString executable) {
                                      return GeminiClient::fetch(
                                          std::move(executable), node, fakes + u"/fake-gemini-helper.mjs"_s,
                                          std::chrono::seconds(30),
                                          GeminiClient::accountEnvironment(geminiHome, {}));
                                  }})));
    }
    UsageStore store(settings, false, std::move(sources));
    clock_.start();

    QList<double> ratios;
    for (int cycle = 0; cycle < 12; ++cycle) {
        // Without this the slowest fetch of an earlier cycle would count against the present one.
        spans.clear();
        const qint64 start = clock_.nsecsElapsed();
        // Runs the event loop until the refresh is complete, so the spans are all in when they are
        // read below.
        QCoro::waitFor(store.refresh());
        const qint64 wall = clock_.nsecsElapsed() - start;
        qint64 slowest = 0;
        for (const Span &span : std::as_const(spans))
            slowest = std::max(slowest, span.end - span.start);
        if (cycle > 0) // the first starts the pools and loads the libraries
            ratios << double(wall) / double(slowest);
    }
    // Eleven ratios remain of twelve cycles, so after sorting index 5 is the true median and the
    // last is the maximum. A cycle of 210 ms whose slowest fetch took 200 ms gives 1.05. The
    // budget is printed, not enforced.
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "accounts: 6 fetches a cycle, cycle wall / slowest fetch: median %.3f, max %.3f (budget 1.05)\n",
        ratios[ratios.size() / 2], ratios.last());

    // Memory per added account: twenty more of each provider through the real factory.
    const std::array<long, 3> before = memory();
    QList<Account> added;
    for (int i = 0; i < 20; ++i) {
        for (QuotaProvider provider : {QuotaProvider::codex, QuotaProvider::claude, QuotaProvider::gemini}) {
            // Homes get the same two files whatever their provider, so one loop body serves the
            // three.
            const QString home = folder(u"more-%1-%2"_s.arg(QuotaProviders::rawValue(provider)).arg(i),
                                        u"used-percent"_s, "10");
            QFile::copy(root.filePath(u"claude0/.credentials.json"_s), home + u"/.credentials.json"_s);
            // The size is read before the append, so it serves as a running number: the first key
            // is "10000000" and the sixtieth "1000003b".
            added << Account{provider,
                             u"%1"_s.arg(0x10000000 + added.size(), 8, 16, QChar(u'0')),
                             u"a%1"_s.arg(added.size()),
                             home,
                             added.size(),
                             {}};
        }
    }
    store.setAddedAccounts(added);
    for (int cycle = 0; cycle < 3; ++cycle)
        QCoro::waitFor(store.refresh());
    const std::array<long, 3> after = memory();
    // A double, so that the divisions below keep their fraction: 1500 kB over 60 accounts is 25.0
    // kB.
    const double count = double(added.size());
    std::printf("accounts: memory per added account (of %d, after 3 cycles): RSS %.1f kB, PSS %.1f kB, "
                "private %.1f kB\n",
                int(added.size()), (after[0] - before[0]) / count, (after[1] - before[1]) / count,
                (after[2] - before[2]) / count);
    // The wait reaps the server before its QProcess and the folder holding its log are destroyed.
    server.kill();
    server.waitForFinished();
    return 0;
}
