// SPDX-License-Identifier: MIT
// How long from a command that opens a window to that window's first drawn frame, seen from the X
// server as any other client sees it: the command is started, a new top-level window is mapped,
// and the first damage to it is the first frame. Prints the milliseconds, or nothing on a timeout.
// Usage: bench_first_frame TIMEOUT_MS COMMAND [ARGUMENT...]
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Freer {
    void operator()(void *pointer) const { std::free(pointer); }
};
template <class T> using Reply = std::unique_ptr<T, Freer>;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const int timeoutMs = std::atoi(argv[1]);
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!damage || !damage->present)
        return 1;
    Reply<xcb_damage_query_version_reply_t>(xcb_damage_query_version_reply(
        connection, xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // A window created before the command runs is not the one it opens.
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    const Clock::time_point start = Clock::now();
    // The command's own output would mix with the figure.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[2], &quiet, nullptr, argv + 2, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return 1;

    // Damage is watched from a window's creation, so a paint right after its mapping is not missed.
    std::vector<xcb_window_t> watched, mapped;
    auto watch = [&](xcb_window_t window) {
        if (std::find(watched.begin(), watched.end(), window) != watched.end())
            return;
        watched.push_back(window);
        xcb_damage_create(connection, xcb_generate_id(connection), window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(connection);
    };
    pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
    double frame = -1;
    while (frame < 0 && millisecondsSince(start) < timeoutMs) {
        xcb_generic_event_t *event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection))
                break;
            poll(&descriptor, 1, 10);
            continue;
        }
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            watch(reinterpret_cast<xcb_create_notify_event_t *>(event)->window);
        } else if (type == XCB_MAP_NOTIFY) {
            const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
            watch(window);
            mapped.push_back(window);
        } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
            const xcb_window_t window = reinterpret_cast<xcb_damage_notify_event_t *>(event)->drawable;
            if (std::find(mapped.begin(), mapped.end(), window) != mapped.end())
                frame = millisecondsSince(start);
        }
        std::free(event);
    }
    int status = 0;
    waitpid(child, &status, 0);
    xcb_disconnect(connection);
    if (frame < 0)
        return 1;
    std::printf("%.3f\n", frame);
    return 0;
}
