/*
 * Forks a child that becomes Xvfb, reads its display number from a pipe, then connects to that
 * display and creates the window there. The connection sits in one file-wide pointer, so only one
 * window can be in use at a time. stop_x_window is also needed after a start that gave no window,
 * since the server may be running.
 */
#include "x_window.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The client that created the window keeps it alive; it lives as long as
// the test.
Display* client = nullptr;

}  // namespace

x_window start_x_window(unsigned width, unsigned height) {
    x_window w;
    int fds[2];
    if (pipe(fds) != 0) return w;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held this end open, read could not report end of file if Xvfb exited early.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return w;
    }
    w.server_pid = pid;
    std::string number;
    // Xvfb writes its display number once it accepts clients.
    while (number.empty() || number.back() != '\n') {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        char c = 0;
        if (read(fds[0], &c, 1) != 1) break;
        number += c;
    }
    close(fds[0]);
    if (number.size() < 2) return w;
    number.pop_back();
    w.display = ":" + number;
    client = XOpenDisplay(w.display.c_str());
    if (client == nullptr) return w;
    Window root = DefaultRootWindow(client);
    w.id = XCreateSimpleWindow(client, root, 0, 0, width, height, 0, 0, 0);
    // Waits until the server has handled the request, so other clients can use the id at once.
    XSync(client, False);
    return w;
}

void stop_x_window(x_window* w) {
    if (client != nullptr) {
        XCloseDisplay(client);
        client = nullptr;
    }
    if (w->server_pid > 0) {
        kill(w->server_pid, SIGTERM);
        waitpid(w->server_pid, nullptr, 0);
        w->server_pid = -1;
    }
    w->id = 0;
}
