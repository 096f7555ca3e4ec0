#include "core/large_blocks.h"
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

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#endif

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

#ifdef Q_OS_WIN
// Whether the standard stream `which` leads somewhere the text can go: a file or a pipe that
// the program was started with (as `velqor-debug --version > file` or a test does).
bool redirected(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// Prints `text` in the console of the program that started this one, if it has one. The shell
// has shown its prompt already (it doesn't wait for a GUI program), so the text starts on a
// line of its own.
bool print_to_parent_console(const QString& text) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return false; // no console to attach to (ERROR_ACCESS_DENIED: attached already)
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return false;
    QString lines = QLatin1Char('\n') + text;
    const std::wstring wide =
        lines.replace(QLatin1Char('\n'), QLatin1String("\r\n")).toStdWString();
    DWORD written = 0;
    const bool ok = WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                                  nullptr) != 0;
    CloseHandle(console);
    return ok;
}
#endif

// Shows what the command line has to say: on standard output, or for an error on standard
// error. A Windows GUI program has neither unless they were redirected; there the text goes to
// the console the program was started from, or else into a message box.
void tell(const QString& text, bool is_error) {
#ifdef Q_OS_WIN
    if (!redirected(is_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE)) {
        if (print_to_parent_console(text))
            return;
        QMessageBox box(is_error ? QMessageBox::Warning : QMessageBox::Information,
                        QCoreApplication::applicationName(), QString());
        box.setTextFormat(Qt::RichText); // <pre>: the help's columns stay aligned
        box.setText(QStringLiteral("<pre>") + text.toHtmlEscaped() + QStringLiteral("</pre>"));
        box.exec();
        return;
    }
#endif
    std::FILE* stream = is_error ? stderr : stdout;
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// --demo: the bundled simulator on loopback, its address in the field, connected; the settings
// file keeps the device address it remembers. When the simulator can't start the program says
// why and starts without it.
void start_demo(VelqorDebugLoggingToolWindow& window, velqor::DemoDevice& device) {
    const QString failure =
        device.start(velqor::DemoDevice::simulator_path(), TelnetThread::default_port);
    if (!failure.isEmpty()) {
        velqor::log::warning("Demo: " + failure.toStdString());
        // Once the window is in its place on the desktop, so the box opens over it.
        velqor::when_window_placed(window, [&window, failure] {
            QMessageBox::warning(&window, QStringLiteral("Demo"), failure);
        });
        return;
    }
    window.open_demo_session(QStringLiteral("127.0.0.1"));
}

// The command line: --demo, --help and --version. --help and --version print and end the
// program; an unknown option or a stray argument ends it with status 2 and says why on stderr
// (see tell() for Windows). Returns the status to end with, or nothing to go on.
std::optional<int> parse_command_line(QCommandLineParser& parser, bool& demo) {
    parser.setApplicationDescription(
        QStringLiteral("Console for the Telnet debug port of Velqor video devices."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption demo_option(
        QStringLiteral("demo"),
        QStringLiteral("Start the bundled device simulator and connect to it."));
    parser.addOption(demo_option);
    const QString try_help = QStringLiteral("\nTry 'velqor-debug --help'.\n");
    if (!parser.parse(QCoreApplication::arguments())) {
        tell(QStringLiteral("velqor-debug: ") + parser.errorText() + try_help, true);
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        tell(QStringLiteral("velqor-debug: unexpected argument '%1'")
                     .arg(parser.positionalArguments().first()) +
                 try_help,
             true);
        return 2;
    }
    if (parser.isSet(help)) {
        tell(parser.helpText(), false);
        return 0;
    }
    if (parser.isSet(version)) {
        tell(QCoreApplication::applicationName() + QLatin1Char(' ') +
                 QCoreApplication::applicationVersion() + QLatin1Char('\n'),
             false);
        return 0;
    }
    demo = parser.isSet(demo_option);
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    velqor::map_large_blocks();
    QCoreApplication::setApplicationName(QStringLiteral("velqor-debug"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELQOR_VERSION));
    bool demo_wanted = false;
    if (display_missing()) {
        // --help, --version and a wrong option are answered without a display; only the window
        // needs one.
        QCoreApplication bare(argc, argv);
        QCommandLineParser parser;
        if (const std::optional<int> status = parse_command_line(parser, demo_wanted))
            return *status;
        std::fprintf(stderr, "velqor-debug: no display found (DISPLAY is not set); run it on a "
                             "desktop, or under a virtual display: xvfb-run -a velqor-debug\n");
        return 2;
    }
    QApplication app(argc, argv);
    QCommandLineParser parser;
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
