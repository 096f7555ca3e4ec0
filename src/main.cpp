#include "core/log.h"
#include "window/app_font.h"
#include "window/demo_device.h"
#include "window/velqor_debug_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>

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

// --demo: the bundled simulator on loopback, its address in the field, connected; the settings
// file keeps the device address it remembers. When the simulator can't start the program says
// why and starts without it.
void start_demo(VelqorDebugLoggingToolWindow& window, velqor::DemoDevice& device) {
    const QString failure =
        device.start(velqor::DemoDevice::simulator_path(), TelnetThread::default_port);
    if (!failure.isEmpty()) {
        velqor::log::warning("Demo: " + failure.toStdString());
        QTimer::singleShot(0, &window, [&window, failure] {
            QMessageBox::warning(&window, QStringLiteral("Demo"), failure);
        });
        return;
    }
    window.demo_address = QStringLiteral("127.0.0.1");
    window.ip_input->setText(window.demo_address);
    QTimer::singleShot(0, &window, &VelqorDebugLoggingToolWindow::on_connect);
}

} // namespace

int main(int argc, char* argv[]) {
    if (display_missing()) {
        std::fprintf(stderr, "velqor-debug: no display found (DISPLAY is not set); run it on a "
                             "desktop, or under a virtual display: xvfb-run -a velqor-debug\n");
        return 2;
    }
    QApplication app(argc, argv);
    // Where the system's dialog font is missing, the face put in its place may not fit its own
    // lines (the address field then shows no text); the controls then use one that does.
    if (!velqor::fits_its_lines(QApplication::font()))
        QApplication::setFont(velqor::legible_font(QApplication::font()));
    // Declared before the window, so it is destroyed after it: the simulator stops only once
    // the window has disconnected.
    std::optional<velqor::DemoDevice> demo;
    VelqorDebugLoggingToolWindow window;
    if (QCoreApplication::arguments().contains(QStringLiteral("--demo")))
        start_demo(window, demo.emplace());
    window.show();
    app.exec();
    return 0;
}
