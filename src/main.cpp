#include "core/log.h"
#include "window/app_font.h"
#include "window/demo_device.h"
#include "window/velqor_debug_window.h"

#include <QApplication>
#include <QCommandLineParser>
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

// The command line: --demo, --help and --version. --help and --version print and end the
// program; an unknown option or a stray argument ends it with status 2 and says why on stderr.
// Returns the status to end with, or nothing to go on.
std::optional<int> parse_command_line(QCommandLineParser& parser, bool& demo) {
    parser.setApplicationDescription(
        QStringLiteral("Console for the Telnet debug port of Velqor video devices."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption demo_option(
        QStringLiteral("demo"),
        QStringLiteral("Start the bundled device simulator and connect to it."));
    parser.addOption(demo_option);
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "velqor-debug: %s\nTry 'velqor-debug --help'.\n",
                     qPrintable(parser.errorText()));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "velqor-debug: unexpected argument '%s'\nTry 'velqor-debug --help'.\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    demo = parser.isSet(demo_option);
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    if (display_missing()) {
        std::fprintf(stderr, "velqor-debug: no display found (DISPLAY is not set); run it on a "
                             "desktop, or under a virtual display: xvfb-run -a velqor-debug\n");
        return 2;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velqor-debug"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELQOR_VERSION));
    QCommandLineParser parser;
    bool demo_wanted = false;
    if (const std::optional<int> status = parse_command_line(parser, demo_wanted))
        return *status;
    // Where the system's dialog font is missing, the face put in its place may not fit its own
    // lines (the address field then shows no text); the controls then use one that does.
    if (const QFont legible = velqor::legible_font(QApplication::font());
        legible != QApplication::font())
        QApplication::setFont(legible);
    // Declared before the window, so it is destroyed after it: the simulator stops only once
    // the window has disconnected.
    std::optional<velqor::DemoDevice> demo;
    VelqorDebugLoggingToolWindow window;
    if (demo_wanted)
        start_demo(window, demo.emplace());
    window.show();
    return app.exec();
}
