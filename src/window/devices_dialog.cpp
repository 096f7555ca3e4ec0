/*
 * Edits a list of known devices in a table, and asks for a single device's name in a small input
 * box. The dialog works on its own copy, rows_, where the entry at an index belongs to the table
 * row of the same index, so a removal must take out both. Edited names live only in the table's
 * cells until devices() merges them into a fresh copy of rows_. The input box instead changes the
 * KnownDevices it is given and saves it at once.
 */
#include "window/devices_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace velqor {

namespace {

// Leaves out Qt::ItemIsEditable, so the table's edit triggers open no editor on these cells; the
// name cells are plain items, which are editable by default.
QTableWidgetItem* fixed_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

DevicesDialog::DevicesDialog(const std::vector<KnownDevice>& devices, QWidget* parent)
    : QDialog(parent), rows_(devices) {
    setWindowTitle(QStringLiteral("Devices"));
    table = new QTableWidget(static_cast<int>(rows_.size()), 3, this);
    table->setAccessibleName(QStringLiteral("Known devices"));
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Address"), QStringLiteral("Last Used")});
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    // Sets all the columns, so it has to come before the calls that give single columns another
    // mode.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(name_column, QHeaderView::Stretch);
    // A long address (one kept from an older version, say) is shortened in the middle, with
    // the whole of it as its tooltip, rather than push the names out of the dialog.
    table->horizontalHeader()->setSectionResizeMode(address_column, QHeaderView::Interactive);
    table->setTextElideMode(Qt::ElideMiddle);
    for (int row = 0; row < table->rowCount(); ++row) {
        const KnownDevice& device = rows_[static_cast<size_t>(row)];
        table->setItem(row, name_column, new QTableWidgetItem(device.name));
        QTableWidgetItem* address = fixed_item(device.address);
        address->setToolTip(device.address);
        table->setItem(row, address_column, address);
        // A device without a valid time gets an empty cell, not a missing one.
        table->setItem(row, last_used_column,
                       fixed_item(device.last_used.isValid()
                                      ? device.last_used.toLocalTime().toString(
                                            QStringLiteral("yyyy-MM-dd HH:mm"))
                                      : QString()));
    }

    remove_button = new QPushButton(QStringLiteral("Remove"), this);
    remove_button->setAccessibleName(QStringLiteral("Remove the chosen devices"));
    remove_button->setEnabled(false);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setAccessibleName(QStringLiteral("Dialog buttons"));

    auto* row_buttons = new QHBoxLayout;
    row_buttons->addWidget(remove_button);
    row_buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addLayout(row_buttons);
    layout->addWidget(buttons);
    resize(560, 360);
    // Fits the column to its contents first, then caps it at the sample text's width: contents of
    // 300 pixels against a sample of 130 give 130, contents of 90 stay at 90. This runs once, so
    // the user can still drag the column wider.
    table->resizeColumnToContents(address_column);
    const int widest =
        table->fontMetrics().horizontalAdvance(QStringLiteral("0000:0000:0000:0000"));
    table->setColumnWidth(address_column, std::min(table->columnWidth(address_column), widest));

    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { remove_button->setEnabled(table->selectionModel()->hasSelection()); });
    connect(remove_button, &QPushButton::clicked, this, &DevicesDialog::remove_chosen);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void DevicesDialog::remove_chosen() {
    std::vector<int> chosen;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        chosen.push_back(index.row());
    // Sorting through reverse iterators puts the highest row first, so a removal never shifts a
    // row still to come. With rows 1 and 3 chosen, 3 goes first and 1 still fits; the other way
    // round, index 3 would by then be the old row 4.
    std::sort(chosen.rbegin(), chosen.rend());
    for (const int row : chosen) {
        table->removeRow(row);
        rows_.erase(rows_.begin() + row);
    }
}

std::vector<KnownDevice> DevicesDialog::devices() const {
    std::vector<KnownDevice> devices = rows_;
    for (int row = 0; row < table->rowCount(); ++row) {
        QString name = table->item(row, name_column)->text();
        // A pasted line break becomes a blank, and a name of blanks alone ends up empty after
        // trimming.
        name.replace(u'\r', u' ').replace(u'\n', u' ');
        devices[static_cast<size_t>(row)].name = name.trimmed();
    }
    return devices;
}

bool ask_device_name(QWidget* parent, KnownDevices& devices, const QString& address) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Name This Device"));
    dialog.setLabelText(QStringLiteral("Name for %1 (empty for none):").arg(address.trimmed()));
    dialog.setTextValue(devices.name_of(address));
    if (auto* field = dialog.findChild<QLineEdit*>())
        field->setAccessibleName(QStringLiteral("Device name"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString name = dialog.textValue();
    // The name is applied before the save, so a failed write warns the user but still returns
    // true.
    devices.set_name(address, name);
    const QString failure = devices.save();
    if (!failure.isEmpty())
        QMessageBox::warning(parent, QStringLiteral("Name This Device"),
                             QStringLiteral("Could not save %1:\n%2").arg(devices.path(), failure));
    return true;
}

} // namespace velqor
