// SPDX-License-Identifier: MIT
// Many refresh cycles against real connectors whose fake peers, at random, answer, hang, flood,
// exit at once, write garbage or die mid-line. Afterwards nothing of them may be left: no child,
// no file descriptor, no memory beyond noise.
#include "CodexClient.h"
#include "CodexSource.h"
#include "GeminiClient.h"
#include "GeminiSource.h"
#include "UsageStore.h"

#include "ResidentSet.h"
#include "TestSupport.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs a passive store through many refreshes of the Codex and Gemini sources, whose clients talk
// to fake peers, and compares the process before and after. A quarter of the cycles serve as
// warm-up; then descriptors and resident memory are measured as the baseline. At both measuring
// points the test first waits until no child is left, since a child still running would distort
// the counts. The set of outcomes shows that the peers really behaved in different ways.
int openDescriptors()
{
    // Reading the folder opens a descriptor that is listed too, but it is in both counts and
    // cancels out. Without QDir::System the links to pipes and sockets would be missing.
    return int(
        QDir(u"/proc/self/fd"_s).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

} // namespace

class SoakTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void randomPeersLeaveNothingBehind()
    {
        // Unset, zero, negative or unreadable values all fall back to 1000 cycles.
        const int cycles = qEnvironmentVariableIntValue("QUOTAGLASS_SOAK_CYCLES") > 0
                               ? qEnvironmentVariableIntValue("QUOTAGLASS_SOAK_CYCLES")
                               : 1000;
        const QString codex = TestSupport::fake(u"fake-codex"_s);
        const QString helper = TestSupport::fake(u"fake-gemini-helper.mjs"_s);
        const QString node = QStandardPaths::findExecutable(u"node"_s);
        // Set before the first fetch, because child processes inherit the environment as it is
        // when they start.
        qputenv("FAKE_CODEX_MODE", "random");
        qputenv("FAKE_GEMINI_MODE", "random");

        QTemporaryDir dir;
        QSettings settings(dir.filePath(u"Quotaglass.conf"_s), QSettings::IniFormat);
        settings.setValue(u"showClaude"_s, false);
        settings.setValue(u"showAntigravity"_s, false);
        QuotaSourceList sources;
        // The 300 ms limit keeps a hanging peer from holding up a cycle for long.
        sources.push_back(std::make_unique<CodexSource>(
            Account{.provider = QuotaProvider::codex}, settings,
            CodexSource::Options{[codex](QSettings &) { return std::optional(codex); },
                                 [](QString executable) { return CodexClient::fetch(executable, 300ms); }}));
        sources.push_back(std::make_unique<GeminiSource>(
            Account{.provider = QuotaProvider::gemini}, settings,
            GeminiSource::Options{[](QSettings &) { return std::optional(u"/opt/gemini"_s); },
                                  [node, helper](QString executable) {
                                      return GeminiClient::fetch(executable, node, helper, 300ms);
                                  }}));
        UsageStore store(settings, false, std::move(sources));

        // The first quarter lets the heap settle: 1-2 MB floods between small allocations fragment it.
        const int warmUp = cycles / 4;
        int descriptorsBefore = 0;
        long residentBefore = 0;
        QSet<QString> outcomes;
        for (int cycle = 0; cycle < cycles; ++cycle) {
            // With 1000 cycles the baseline is taken before cycle 250; with fewer than four,
            // before the first.
            if (cycle == warmUp) {
                QVERIFY(TestSupport::noChildLeft(10000));
                descriptorsBefore = openDescriptors();
                residentBefore = residentKilobytes();
            }
            QCoro::waitFor(store.refresh());
            outcomes << store.snapshot(QuotaProvider::codex).error.value_or(u"readings"_s)
                     << store.snapshot(QuotaProvider::gemini).error.value_or(u"readings"_s);
        }
        QVERIFY2(TestSupport::noChildLeft(10000), "a fake outlived the cycles");
        QCOMPARE(openDescriptors(), descriptorsBefore);
        const long grown = residentKilobytes() - residentBefore;
        qInfo("%d cycles, %lld distinct outcomes, resident set grew by %ld kB", cycles,
              qlonglong(outcomes.size()), grown);
#ifndef __SANITIZE_ADDRESS__
        // Under AddressSanitizer freed memory waits in quarantine; LeakSanitizer checks for leaks there.
        QVERIFY2(grown < 8 * 1024, qPrintable(u"resident set grew by %1 kB"_s.arg(grown)));
#endif
        // One cycle adds at most two outcomes, so a cycle count of 1 cannot pass this.
        QVERIFY(outcomes.size() >= 4);
    }
};

QUOTAGLASS_REGISTER_TEST(SoakTest)
#include "SoakTest.moc"
