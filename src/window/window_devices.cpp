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
    for (const auto& page : pages_)
        new velqor::DeviceCompleter(known_devices, page->ui.ip_input);
    // The tabs show the names.
    connect(&known_devices, &velqor::KnownDevices::changed, this, [this] {
        for (const auto& page : pages_)
            update_tab(*page);
    });

    devices_action = new QAction(QStringLiteral("Devices\u2026"), this);
    devices_action->setObjectName(QStringLiteral("devices_action"));
    // Before the separator above Quit.
    const QList<QAction*> actions = file_menu->actions();
    const qsizetype quit = actions.indexOf(quit_action);
    QAction* before =
        quit > 0 && actions.at(quit - 1)->isSeparator() ? actions.at(quit - 1) : quit_action;
    file_menu->insertAction(before, devices_action);
    connect(devices_action, &QAction::triggered, this,
            &VelqorDebugLoggingToolWindow::on_edit_devices);
}

QString VelqorDebugLoggingToolWindow::device_label(const QString& address) const {
    const QString name = known_devices.name_of(address);
    return name.isEmpty() ? address : name;
}

void VelqorDebugLoggingToolWindow::on_name_device(int index) {
    velqor::DeviceSession* named = session(index);
    const SessionPage* page = page_of(named);
    if (!page)
        return;
    const QString address = named->running() ? named->host() : page->ui.ip_input->text().trimmed();
    if (address.isEmpty())
        return;
    velqor::ask_device_name(this, known_devices, address);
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
