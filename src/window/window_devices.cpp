// The window's known devices: offered in the address field, recorded at each Connect, edited in
// File ▸ Devices….
#include "core/log.h"
#include "window/device_completer.h"
#include "window/devices_dialog.h"
#include "window/velqor_debug_window.h"

#include <QDateTime>
#include <QMessageBox>

namespace {
QString devices_file_name() {
    return QString::fromLatin1(velqor::KnownDevice::file_name);
}
} // namespace

void VelqorDebugLoggingToolWindow::set_up_devices() {
    known_devices.load(storage_file_path(devices_file_name()));
    show_file_problem(devices_file_name(), known_devices.problem());
    new velqor::DeviceCompleter(known_devices, ip_input);

    devices_action = new QAction(QStringLiteral("Devices\u2026"), this);
    // Before the separator above Quit.
    const QList<QAction*> actions = file_menu->actions();
    const qsizetype quit = actions.indexOf(quit_action);
    QAction* before =
        quit > 0 && actions.at(quit - 1)->isSeparator() ? actions.at(quit - 1) : quit_action;
    file_menu->insertAction(before, devices_action);
    connect(devices_action, &QAction::triggered, this,
            &VelqorDebugLoggingToolWindow::on_edit_devices);
}

void VelqorDebugLoggingToolWindow::record_device_use(const QString& address) {
    known_devices.record_use(address, QDateTime::currentDateTimeUtc());
    // A file that could not be used stays as it is (the status bar names it).
    const QString failure = known_devices.save();
    if (!failure.isEmpty())
        velqor::log::warning(QStringLiteral("Could not save %1: %2")
                                 .arg(known_devices.path(), failure)
                                 .toStdString());
}

// The file is read again first, so that a file mended by hand is what the dialog shows; one
// still broken leaves the devices of this run in the dialog, and OK asks before replacing it.
void VelqorDebugLoggingToolWindow::on_edit_devices() {
    known_devices.load(storage_file_path(devices_file_name()));
    show_file_problem(devices_file_name(), known_devices.problem(), false);
    velqor::DevicesDialog dialog(known_devices.devices(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::vector<velqor::KnownDevice> edited = dialog.devices();
    if (!save_user_file(devices_file_name(), known_devices.problem(),
                        velqor::KnownDevices::encode(edited)))
        return;
    known_devices.set_devices(edited);
    known_devices.load(known_devices.path());
    show_file_problem(devices_file_name(), known_devices.problem());
}
