#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <X11/Xlib.h>

namespace
{
// A bare X server (Xvfb, no window manager) lacks the window-manager atoms that JUCE looks up
// without creating them; it then sends property requests with atom 0 and Xlib aborts. Creating
// them first, on a connection kept open for the whole run, makes a bare server behave like a desktop.
void createWindowManagerAtoms()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;
    static Display* keepAlive = XOpenDisplay (nullptr);
    if (keepAlive == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_FRAME_EXTENTS",
                              "_NET_WORKAREA", "_NET_WM_MOVERESIZE", "_NET_WM_STATE_FULLSCREEN" })
        XInternAtom (keepAlive, name, False);
    XSync (keepAlive, False);
}

// JUCE leaves X error handling to the host when it runs as a plug-in, and Xlib's default handler
// ends the process. Test processes share one X server, and JUCE walks the window tree, so a
// window another test destroys at that moment gives a BadWindow that no host would die of. Like
// a host, the tests let that one pass; any other X error still ends the run.
int hostLikeXErrorHandler (Display* display, XErrorEvent* event)
{
    if (event->error_code == BadWindow)
        return 0;

    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error: %s (request %d)\n", text, (int) event->request_code);
    std::abort();
}
} // namespace

// Every test process gets its own empty home and config folders, so no test ever
// reads or writes the developer's own settings (JUCE's start-up writes under $HOME too).
int main (int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qz-tests-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        return 2;

    const std::filesystem::path home (pattern);
    std::filesystem::create_directories (home / ".config");
    std::filesystem::create_directories (home / ".cache");
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv ("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);

    createWindowManagerAtoms();
    XSetErrorHandler (hostLikeXErrorHandler);

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        // JUCE stays up for the whole run and shuts down here, before static destructors, so
        // nothing created during a test (hosted plug-ins, fonts, desktop) outlives its owner.
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
