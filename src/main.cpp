#include "velqor_debug_window.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// On X11/Wayland desktops Qt aborts when it finds no display; say what to do instead.
bool display_missing() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    auto unset = [](const char* name) {
        const char* value = std::getenv(name);
        return value == nullptr || *value == '\0';
    };
    return unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY");
#else
    return false;
#endif
}

} // namespace

int main(int argc, char* argv[]) {
    if (display_missing()) {
        std::fprintf(stderr, "velqor-debug: no display found (DISPLAY is not set); run it on a "
                             "desktop, or under a virtual display: xvfb-run -a velqor-debug\n");
        return 2;
    }
    QApplication app(argc, argv);
    VelqorDebugLoggingToolWindow window;
    window.show();
    app.exec();
    return 0;
}
