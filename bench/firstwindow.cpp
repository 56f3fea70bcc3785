// firstwindow: starts a program on the X display and ends it at its first
// window's first paint, which it says on the error stream in seconds from the
// start. The start-up benchmark times it from outside (farm-bench), the
// program's own start and the plain Qt peer's alike.
// Usage: firstwindow PROGRAM [ARG ...]
//
// A top-level window is watched from its creation (the Damage extension), so
// the paint seen is the first drawing into a window that is mapped; the
// program is then killed, so that its shutdown is not in the figure.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An input-only window refuses a damage record (BadMatch): it is never drawn.
int ignoreError(Display*, XErrorEvent*) { return 0; }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: firstwindow PROGRAM [ARG ...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    Display* display = XOpenDisplay(nullptr);
    int damageEvent = 0, damageError = 0;
    if (!display || !XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "firstwindow: no X display with the Damage extension\n");
        return 2;
    }
    XSetErrorHandler(ignoreError);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[1], argv + 1);
        std::perror("firstwindow: exec");
        _exit(127);
    }
    setpgid(child, child);

    std::set<Window> mapped;
    bool painted = false;
    while (!painted) {
        while (!painted && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == root
                && !event.xcreatewindow.override_redirect) {
                XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
            } else if (event.type == MapNotify && event.xmap.event == root) {
                mapped.insert(event.xmap.window);
            } else if (event.type == damageEvent + XDamageNotify) {
                painted = mapped.count(reinterpret_cast<const XDamageNotifyEvent&>(event).drawable) > 0;
            }
        }
        if (painted)
            break;
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "firstwindow: the program ended before it painted a window\n");
            return 1;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, 50);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "first paint %.4f s\n", seconds);
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return 0;
}
