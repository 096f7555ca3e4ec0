// Run from an installed program's folder (beside velqor-debug), from any working directory:
// builds the real window and checks that it finds the icon and the documentation in the
// installation's resource folder, given relative to the program's folder as the argument
// (default "../share/velqor-debug", the Linux layout; "." for the Windows zip and installer).
#include "scripts/base_utilities.h"
#include "window/velqor_debug_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char* argv[]) {
    qputenv("LOCALAPPDATA", QDir::tempPath().toLocal8Bit());
    QApplication app(argc, argv);
    const QString resources =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("../share/velqor-debug");
    const QString expected =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' + resources);
    const QString base = QDir::cleanPath(velqor::resource_base_dir());
    VelqorDebugLoggingToolWindow window;
    const QString doc = VelqorDebugLoggingToolWindow::documentation_path();
    bool ok = true;
    auto check = [&](bool passed, const QString& what) {
        std::printf("%s %s\n", passed ? "ok  " : "FAIL", qPrintable(what));
        ok = ok && passed;
    };
    check(base == expected, "resource base " + base);
    check(!window.windowIcon().isNull() && !window.windowIcon().availableSizes().isEmpty(),
          "window icon from " + velqor::resource_path("icon/vq.ico"));
    check(QFileInfo(doc).isFile() && QDir::cleanPath(doc).startsWith(expected),
          "documentation at " + doc);
    return ok ? 0 : 1;
}
