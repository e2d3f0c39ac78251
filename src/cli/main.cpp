// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include <QCoreApplication>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The tray application lives beside this program, so an installation moved elsewhere still finds it.
std::string trayProgram()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    std::string path(self, size_t(length));
    return path.substr(0, path.rfind('/') + 1) + "quotaglass-tray";
}

} // namespace

int main(int argc, char *argv[])
{
#ifndef QUOTAGLASS_SANITIZE
    // A refresh holds the Claude sign-in in this process's memory: no core dump of it, and no
    // ptrace by other programs of the user. The sanitizers need both for their reports.
    ::prctl(PR_SET_DUMPABLE, 0);
#endif
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (CommandLine::startsTray(arguments)) {
        // Desktop files and autostart entries name this program: the tray takes its place, with the
        // same process id and arguments.
        const std::string tray = trayProgram();
        ::execv(tray.c_str(), argv);
        std::fprintf(stderr, "quotaglass: the tray application %s cannot be started: %s\n", tray.c_str(),
                     std::strerror(errno));
        return CommandLine::failed;
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Quotaglass"));
    QCoreApplication::setApplicationName(QStringLiteral("Quotaglass"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUOTAGLASS_VERSION));
    QCoreApplication app(argc, argv);
    return CommandLine::run(QCoreApplication::arguments());
}
