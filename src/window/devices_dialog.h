// File ▸ Devices…: the known devices in a table (name, address, last used), newest first. The
// name is edited in place; Remove takes the chosen devices out. OK hands the list back, Cancel
// leaves it as it was.
#pragma once

#include "files/known_devices.h"

#include <QDialog>
#include <QString>

#include <vector>

class QDialogButtonBox;
class QPushButton;
class QTableWidget;
class QWidget;

namespace velqor {

class DevicesDialog : public QDialog {
    Q_OBJECT
public:
    explicit DevicesDialog(const std::vector<KnownDevice>& devices, QWidget* parent = nullptr);

    // The devices as the table shows them: the names as edited, the removed ones gone.
    std::vector<KnownDevice> devices() const;

    enum Column { name_column, address_column, last_used_column };
    QTableWidget* table = nullptr;
    QPushButton* remove_button = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    void remove_chosen();
    std::vector<KnownDevice> rows_; // the devices of the table's rows, in order
};

// Asks for a name for the device at `address` ("Name This Device", offering its name) and, when
// the user gives one (an empty one takes the name away), applies it to `devices` and writes their
// file (unless it can't be used: then the name holds until the program ends); a failed write is
// told in a message box. Returns whether the name was applied.
bool ask_device_name(QWidget* parent, KnownDevices& devices, const QString& address);

} // namespace velqor
