// SPDX-License-Identifier: MIT
// Runs a command as a subreaper and writes the kernel's exit accounting (taskstats) of every thread
// of its descendants: CPU and peak resident memory, as wait4 would give them to the parent that reaps.
// The tray reaps its own children, so wait4 here would see only the orphans: the exit records reach
// every descendant whoever reaps it. Needs CAP_NET_ADMIN (root).
// Usage: bench_child_costs OUTPUT COMMAND [ARGUMENTS...]
// OUTPUT: "command PID", then one line per ended thread of a descendant:
// "ended_ns tgid tid ppid cpu_ns elapsed_us hiwater_rss_kb comm" (ended_ns on CLOCK_MONOTONIC; cpu_ns
// user and system time together, exact where the split of the two is counted in ticks).
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/taskstats.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Span {
    long long from = 0, to = 0;
};

struct Ended {
    long long endedNs = 0;
    unsigned tgid = 0, tid = 0, ppid = 0;
    unsigned long long cpu = 0, elapsed = 0, hiwater = 0;
    std::string comm;
};

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

nlattr *attribute(void *at)
{
    return static_cast<nlattr *>(at);
}

void *payload(nlattr *a)
{
    return reinterpret_cast<char *>(a) + NLA_HDRLEN;
}

int payloadLength(const nlattr *a)
{
    return a->nla_len - NLA_HDRLEN;
}

// Sends one generic-netlink command with one attribute and returns false on a refusal.
bool request(int socket, __u16 family, __u8 command, __u16 type, const void *data, int length)
{
    std::vector<char> message(NLMSG_SPACE(GENL_HDRLEN + NLA_ALIGN(NLA_HDRLEN + length)));
    auto *header = reinterpret_cast<nlmsghdr *>(message.data());
    header->nlmsg_len = NLMSG_LENGTH(GENL_HDRLEN + NLA_ALIGN(NLA_HDRLEN + length));
    header->nlmsg_type = family;
    header->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    header->nlmsg_seq = 1;
    auto *generic = static_cast<genlmsghdr *>(NLMSG_DATA(header));
    generic->cmd = command;
    generic->version = 1;
    nlattr *a = attribute(reinterpret_cast<char *>(generic) + GENL_HDRLEN);
    a->nla_type = type;
    a->nla_len = NLA_HDRLEN + length;
    std::memcpy(payload(a), data, length);
    return send(socket, message.data(), header->nlmsg_len, 0) >= 0;
}

// The answer to a request: the family's id for CTRL_CMD_GETFAMILY, 0 for an acknowledgement.
int answer(int socket)
{
    std::vector<char> buffer(65536);
    const ssize_t got = recv(socket, buffer.data(), buffer.size(), 0);
    if (got <= 0)
        return -1;
    auto *header = reinterpret_cast<nlmsghdr *>(buffer.data());
    if (header->nlmsg_type == NLMSG_ERROR)
        return static_cast<nlmsgerr *>(NLMSG_DATA(header))->error;
    auto *generic = static_cast<genlmsghdr *>(NLMSG_DATA(header));
    int left = int(header->nlmsg_len) - NLMSG_LENGTH(GENL_HDRLEN);
    for (nlattr *a = attribute(reinterpret_cast<char *>(generic) + GENL_HDRLEN); left >= NLA_HDRLEN;
         left -= NLA_ALIGN(a->nla_len), a = attribute(reinterpret_cast<char *>(a) + NLA_ALIGN(a->nla_len))) {
        if (a->nla_type == CTRL_ATTR_FAMILY_ID)
            return *static_cast<__u16 *>(payload(a));
    }
    return -1;
}

// Every thread's end, from one datagram of exit records.
void readEnded(const char *buffer, ssize_t length, std::vector<Ended> &into)
{
    const long long now = monotonicNs();
    for (auto *header = reinterpret_cast<const nlmsghdr *>(buffer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type == NLMSG_ERROR || header->nlmsg_type == NLMSG_DONE)
            continue;
        auto *generic = static_cast<genlmsghdr *>(NLMSG_DATA(header));
        int left = int(header->nlmsg_len) - NLMSG_LENGTH(GENL_HDRLEN);
        for (nlattr *a = attribute(reinterpret_cast<char *>(generic) + GENL_HDRLEN); left >= NLA_HDRLEN;
             left -= NLA_ALIGN(a->nla_len),
                    a = attribute(reinterpret_cast<char *>(a) + NLA_ALIGN(a->nla_len))) {
            // The process's aggregate (TASKSTATS_TYPE_AGGR_TGID) holds delays alone: the threads are summed.
            if (a->nla_type != TASKSTATS_TYPE_AGGR_PID)
                continue;
            int nestedLeft = payloadLength(a);
            for (nlattr *n = attribute(payload(a)); nestedLeft >= NLA_HDRLEN;
                 nestedLeft -= NLA_ALIGN(n->nla_len),
                        n = attribute(reinterpret_cast<char *>(n) + NLA_ALIGN(n->nla_len))) {
                if (n->nla_type != TASKSTATS_TYPE_STATS)
                    continue;
                taskstats stats{};
                std::memcpy(&stats, payload(n), std::min<size_t>(payloadLength(n), sizeof stats));
                into.push_back({now, stats.ac_tgid, stats.ac_pid, stats.ac_ppid, stats.cpu_run_virtual_total,
                                stats.ac_etime, stats.hiwater_rss,
                                std::string(stats.ac_comm, strnlen(stats.ac_comm, sizeof stats.ac_comm))});
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_child_costs OUTPUT COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    FILE *output = std::fopen(argv[1], "w");
    const int listener = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
    if (!output || listener < 0) {
        std::perror("bench_child_costs");
        return 1;
    }
    // A busy machine ends many threads a second: room enough that none of ours is dropped.
    const int room = 32 << 20;
    setsockopt(listener, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    const char name[] = TASKSTATS_GENL_NAME;
    request(listener, GENL_ID_CTRL, CTRL_CMD_GETFAMILY, CTRL_ATTR_FAMILY_NAME, name, sizeof name);
    const int family = answer(listener);
    const std::string cpus = "0-" + std::to_string(sysconf(_SC_NPROCESSORS_CONF) - 1);
    if (family <= 0 ||
        !request(listener, __u16(family), TASKSTATS_CMD_GET, TASKSTATS_CMD_ATTR_REGISTER_CPUMASK,
                 cpus.c_str(), int(cpus.size() + 1)) ||
        answer(listener) != 0) {
        std::fprintf(stderr, "bench_child_costs: the kernel's exit records are not to be had (needs root)\n");
        return 1;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT})
        sigaddset(&handled, signal);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC);

    const pid_t command = fork();
    if (command == 0) {
        sigprocmask(SIG_UNBLOCK, &handled, nullptr);
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    std::fprintf(output, "command %d\n", int(command));
    std::fflush(output);

    // A record is ours when its process or its parent was ours when it ended: a pid is ours from its
    // process's start to a moment after its end, as pids are soon used again on a busy machine. A
    // grandchild may end before the child that makes it ours: it waits for that child's record.
    constexpr long long trailing = 2'000'000'000LL; // for the threads that end after their leader
    std::unordered_map<unsigned, Span> ours{{unsigned(getpid()), {0, LLONG_MAX}},
                                            {unsigned(command), {monotonicNs(), LLONG_MAX}}};
    const auto owned = [&](unsigned pid, long long at) {
        const auto it = ours.find(pid);
        return it != ours.end() && it->second.from <= at && at <= it->second.to;
    };
    std::deque<Ended> pending;
    const auto write = [&](const Ended &e) {
        std::fprintf(output, "%lld %u %u %u %llu %llu %llu %s\n", e.endedNs, e.tgid, e.tid, e.ppid, e.cpu,
                     e.elapsed, e.hiwater, e.comm.c_str());
    };
    const auto take = [&](const Ended &first) {
        if (!owned(first.tgid, first.endedNs) && !owned(first.ppid, first.endedNs)) {
            pending.push_back(first);
            return;
        }
        std::vector<Ended> taken{first};
        while (!taken.empty()) {
            const Ended e = taken.back();
            taken.pop_back();
            write(e);
            if (e.tid != e.tgid)
                continue;
            const long long from = e.endedNs - (long long)e.elapsed * 1000;
            ours.try_emplace(e.tgid, Span{from, e.endedNs + trailing});
            for (auto it = pending.begin(); it != pending.end();) {
                if ((it->ppid == e.tgid || it->tgid == e.tgid) && it->endedNs >= from) {
                    taken.push_back(*it);
                    it = pending.erase(it);
                } else {
                    ++it;
                }
            }
        }
    };

    int status = 0;
    long long endedAt = 0; // the command's end: the records of its last descendants are still coming
    std::vector<char> buffer(1 << 20);
    std::vector<Ended> ended;
    for (;;) {
        pollfd watched[] = {{listener, POLLIN, 0}, {signals, POLLIN, 0}};
        poll(watched, 2, 100);
        if (watched[0].revents & POLLIN) {
            const ssize_t got = recv(listener, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got < 0 && errno == ENOBUFS)
                std::fprintf(stderr, "bench_child_costs: exit records were dropped\n");
            ended.clear();
            if (got > 0)
                readEnded(buffer.data(), got, ended);
            for (const Ended &e : ended)
                take(e);
            // What no descendant of ours claimed within a minute is another program's.
            while (!pending.empty() && pending.front().endedNs < monotonicNs() - 60'000'000'000LL)
                pending.pop_front();
            std::fflush(output);
        }
        if (watched[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signals, &info, sizeof info) == sizeof info && info.ssi_signo != SIGCHLD)
                kill(command, int(info.ssi_signo));
            int reaped = 0;
            for (pid_t pid; (pid = waitpid(-1, &reaped, WNOHANG)) > 0;) {
                if (pid == command) {
                    status = reaped;
                    endedAt = monotonicNs();
                }
            }
        }
        if (endedAt && monotonicNs() - endedAt > 500'000'000LL)
            break;
    }
    std::fclose(output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
