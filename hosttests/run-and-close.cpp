// Runs a program on the X display and, after a while, asks its windows of a given name to close
// the way a window manager does when their close button is pressed: with a WM_DELETE_WINDOW
// message. The virtual display the shell checks run on has no window manager, so without this a
// program that saves when its window closes could only be killed, which saves nothing.
//
// JUCE looks up the window manager's atoms when it opens the display and takes part in the close
// protocol only if they exist then, which on a display without a window manager they don't. This
// creates them first and keeps its connection open meanwhile: a server whose last client leaves
// resets and forgets them.
//
//   run-and-close SECONDS WINDOW_NAME PROGRAM [ARGUMENT...]
//
// Exits with the program's status once it has quit after being asked; with 1 when it stopped
// before, had no window of that name, or did not quit within 10 s of being asked (it is then
// killed).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr auto pollInterval = std::chrono::milliseconds (100);
constexpr int quitTimeoutPolls = 100;

bool hasName (Display* display, Window window, const char* name)
{
    XTextProperty property {};

    if (XGetWMName (display, window, &property) == 0 || property.value == nullptr)
        return false;

    const auto matches = property.format == 8 && property.nitems == std::strlen (name)
                         && std::memcmp (property.value, name, property.nitems) == 0;
    XFree (property.value);
    return matches;
}

// Without a window manager nothing reparents a program's windows: they are the root's children.
int askWindowsToClose (Display* display, const char* name, Atom protocols, Atom deleteWindow)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;
    int numAsked = 0;

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &numChildren) == 0)
        return 0;

    for (unsigned int i = 0; i < numChildren; ++i)
    {
        if (! hasName (display, children[i], name))
            continue;

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, children[i], False, NoEventMask, &event);
        ++numAsked;
    }

    XFree (children);
    XFlush (display);
    return numAsked;
}

// The program's status as a shell reports it: its exit code, or 128 plus the signal that ended it.
int describeStatus (int status) { return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status); }

bool hasQuit (pid_t child, int& status) { return waitpid (child, &status, WNOHANG) == child; }
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s SECONDS WINDOW_NAME PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }

    const auto seconds = std::atof (argv[1]);
    const char* windowName = argv[2];
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "run-and-close: cannot open the display\n");
        return 1;
    }

    const auto protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const auto deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    XSync (display, False);

    const auto child = fork();

    if (child < 0)
    {
        std::perror ("run-and-close: fork");
        return 1;
    }

    if (child == 0)
    {
        execvp (argv[3], argv + 3);
        std::fprintf (stderr, "run-and-close: cannot run %s: %s\n", argv[3], std::strerror (errno));
        _exit (127);
    }

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

    while (std::chrono::steady_clock::now() < deadline)
    {
        if (hasQuit (child, status))
        {
            std::fprintf (stderr, "run-and-close: %s stopped within %g s (status %d)\n", argv[3], seconds,
                          describeStatus (status));
            return 1;
        }

        std::this_thread::sleep_for (pollInterval);
    }

    if (askWindowsToClose (display, windowName, protocols, deleteWindow) == 0)
    {
        std::fprintf (stderr, "run-and-close: %s has no window named %s\n", argv[3], windowName);
        kill (child, SIGKILL);
        waitpid (child, &status, 0);
        return 1;
    }

    for (int poll = 0; poll < quitTimeoutPolls; ++poll)
    {
        if (hasQuit (child, status))
        {
            XCloseDisplay (display);
            return describeStatus (status);
        }

        std::this_thread::sleep_for (pollInterval);
    }

    std::fprintf (stderr, "run-and-close: %s did not quit within 10 s of its window being closed\n", argv[3]);
    kill (child, SIGKILL);
    waitpid (child, &status, 0);
    return 1;
}
