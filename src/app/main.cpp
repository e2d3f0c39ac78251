// SPDX-License-Identifier: MIT
#include "ChildProcess.h"
#include "CommandLine.h"
#include "HttpsChild.h"
#include "PanelPlacer.h"
#include "QuotaSource.h"
#include "QuotaglassApp.h"
#include "SingleInstanceGuard.h"
#include "StatusService.h"
#include "TerminationSignals.h"
#include "UsageStore.h"

#include <QApplication>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QByteArray unreachableSession;
QList<std::tuple<QtMsgType, QByteArray, QString>> heldMessages;

// While the toolkit connects to the display: a session it cannot reach ends in its fatal error,
// which would abort; say so in one line instead. Other messages wait until the connection stands.
void whileConnecting(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr,
                     "quotaglass: the graphical session cannot be reached (%s); use 'quotaglass status' "
                     "instead.\n",
                     unreachableSession.constData());
        std::fflush(stderr);
        ::_exit(CommandLine::failed);
    }
    heldMessages.append({type, QByteArray(context.category), message});
}

QByteArray sessionDescription()
{
    QByteArrayList parts;
    for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        if (qEnvironmentVariableIsSet(name))
            parts << QByteArray(name) + '=' + qgetenv(name);
    }
    return parts.join(", ");
}

std::unique_ptr<QApplication> connectToDisplay(int &argc, char **argv)
{
    unreachableSession = sessionDescription();
    const QtMessageHandler previous = qInstallMessageHandler(whileConnecting);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    for (const auto &[type, category, message] : std::as_const(heldMessages))
        qt_message_output(type, QMessageLogContext(nullptr, 0, nullptr, category.constData()), message);
    heldMessages.clear();
    return app;
}

int runTray(int &argc, char **argv, int &endingSignal)
{
    const std::unique_ptr<QApplication> app = connectToDisplay(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setDesktopFileName(QStringLiteral("dev.quotaglass.Quotaglass"));

    SingleInstanceGuard guard(QDBusConnection::sessionBus());
    StatusService status(guard);
    switch (guard.claim()) {
    case SingleInstanceGuard::Claim::activatedRunning:
        return CommandLine::success;
    case SingleInstanceGuard::Claim::runningDoesNotAnswer:
        std::fprintf(stderr, "quotaglass: already running, but the running instance does not answer.\n");
        return CommandLine::failed;
    case SingleInstanceGuard::Claim::blocked:
        std::fprintf(stderr, "quotaglass: cannot make sure only one instance runs: %s.\n",
                     qPrintable(guard.problem()));
        return CommandLine::failed;
    case SingleInstanceGuard::Claim::first:
        for (const QString &notice : guard.notices())
            std::fprintf(stderr, "quotaglass: %s\n", qPrintable(notice));
        break;
    }

    // Our children run in groups of their own, which a logout or Ctrl+C no longer reaches.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, app.get(), [&endingSignal](int signal) {
        endingSignal = signal;
        QCoreApplication::quit();
    });
    // Qt paints large fills and converts images on the shared pool's threads: an idle tray keeps
    // none of them, and two are enough. Splitting a panel-sized fill over a dozen threads started
    // anew at each opening cost more than the fill.
    QThreadPool::globalInstance()->setExpiryTimeout(2000);
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    // The tray runs all day: Qt Network and the TLS libraries live only in the child of each request.
    if (!HttpsChild::helper())
        qWarning("quotaglass: the HTTPS helper is not installed beside the program; nothing is fetched or "
                 "sent over HTTPS.");
    // One fewer than a cycle's fetches at once, so a cycle always has room to start a child.
    QuotaSources::keepServersBetweenFetches(UsageStore::concurrentFetches - 1);
    QuotaglassApp quotaglass;
    status.serve(quotaglass.store());
    QObject::connect(&guard, &SingleInstanceGuard::activated, &quotaglass.tray(), &TrayItem::openDashboard);
    const int code = QApplication::exec();
    ChildProcess::stopAll();
    return code;
}

#ifndef QUOTAGLASS_SANITIZE
// glibc keeps freed small blocks in a cache per thread for the next allocation, up to seven of each
// size, and malloc_trim cannot hand them back: after the panel closes they hold about 150 KiB of an
// otherwise idle tray. The cache is switched off by a tunable read only when a program starts, so
// the tray starts itself once more with it; what it starts gets the environment it was given. Under
// the sanitizers, which bring their own allocator, it does not.
constexpr std::string_view tcacheTunable = "glibc.malloc.tcache_count";
constexpr const char *givenTunables = "QUOTAGLASS_GIVEN_GLIBC_TUNABLES";

void restoreGivenTunables(const char *given)
{
    // "=" and the value as given, or empty where there was none.
    if (*given == '=')
        ::setenv("GLIBC_TUNABLES", given + 1, 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
    ::unsetenv(givenTunables);
}

void startWithoutThreadCaches(char **argv)
{
    if (const char *given = std::getenv(givenTunables)) {
        restoreGivenTunables(given);
        return;
    }
    const char *current = std::getenv("GLIBC_TUNABLES");
    const std::string_view tunables = current ? current : "";
    if (tunables.find(tcacheTunable) != std::string_view::npos)
        return; // the user's own setting
    ::setenv(givenTunables, current ? (std::string("=") + current).c_str() : "", 1);
    const std::string wanted = (current && *current ? std::string(tunables) + ':' : std::string()) +
                               std::string(tcacheTunable) + "=0";
    ::setenv("GLIBC_TUNABLES", wanted.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // Not started again: run as started.
    restoreGivenTunables(std::getenv(givenTunables));
}
#endif

} // namespace

int main(int argc, char *argv[])
{
#ifndef QUOTAGLASS_SANITIZE
    startWithoutThreadCaches(argv);
#endif
    // Few threads allocate here, and rarely at once: one heap for all of them, instead of an arena
    // per thread that keeps its freed pages.
    ::mallopt(M_ARENA_MAX, 1);
#ifndef QUOTAGLASS_SANITIZE
    // The Claude sign-in lives in this process's memory: no core dump of it, and no other program of
    // the user may read it through ptrace. The sanitizers need both for their reports.
    ::prctl(PR_SET_DUMPABLE, 0);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("Quotaglass"));
    QCoreApplication::setApplicationName(QStringLiteral("Quotaglass"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUOTAGLASS_VERSION));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!CommandLine::startsTray(arguments)) {
        std::fprintf(stderr,
                     "quotaglass-tray: the tray application takes no command; the commands are "
                     "'quotaglass status', 'quotaglass history' and the others of 'quotaglass --help'.\n");
        return CommandLine::usageError;
    }

    const bool graphical = qEnvironmentVariableIsSet("DISPLAY") ||
                           qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
                           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    if (!graphical) {
        std::fprintf(stderr, "quotaglass: no graphical session here (neither DISPLAY nor WAYLAND_DISPLAY); "
                             "use 'quotaglass status' instead.\n");
        return CommandLine::failed;
    }

    PanelPlacer::prepareEnvironment();
    int endingSignal = 0;
    const int code = runTray(argc, argv, endingSignal);
    if (endingSignal)
        TerminationSignals::endBy(endingSignal);
    return code;
}
