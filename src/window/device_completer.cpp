#include "window/device_completer.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>

namespace velqor {

namespace {
// The role holding a row's address: what choosing the row puts in the field.
constexpr int address_role = Qt::UserRole + 1;
} // namespace

DeviceCompleter::DeviceCompleter(const KnownDevices& devices, QLineEdit* field)
    : QCompleter(field), devices_(devices), field_(field), model_(new QStandardItemModel(this)) {
    // The rows are chosen here (address prefix or name), not by the completer's own filter.
    setModel(model_);
    setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    setCompletionRole(address_role);
    setWidget(field);
    popup_ = popup();
    popup_->setAccessibleName(QStringLiteral("Known devices"));
    connect(field, &QLineEdit::textEdited, this, [this] { offer(true); });
    connect(this, qOverload<const QString&>(&QCompleter::activated), field,
            [this](const QString& address) { field_->setText(address); });
    connect(&devices, &KnownDevices::changed, this, [this] { offer(popup_->isVisible()); });
}

std::vector<KnownDevice> DeviceCompleter::matches(const std::vector<KnownDevice>& devices,
                                                  const QString& typed) {
    const QString text = typed.trimmed();
    std::vector<KnownDevice> offered;
    if (text.isEmpty())
        return offered;
    for (const KnownDevice& device : devices) {
        if (device.address.startsWith(text, Qt::CaseInsensitive) ||
            device.name.contains(text, Qt::CaseInsensitive))
            offered.push_back(device);
    }
    return offered;
}

bool DeviceCompleter::eventFilter(QObject* watched, QEvent* event) {
    // The completer hands Enter on to the field before it completes: the field would act on the
    // text typed so far.
    // (Not popup(): it makes the popup when there is none yet, and making it sends events here.)
    if (event->type() == QEvent::KeyPress && watched == popup_ && popup_->isVisible()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex chosen = popup_->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && chosen.isValid()) {
            popup_->hide();
            field_->setText(chosen.data(address_role).toString());
            return true;
        }
    }
    return QCompleter::eventFilter(watched, event);
}

void DeviceCompleter::offer(bool show) {
    const QString text = field_->text();
    std::vector<KnownDevice> offered = matches(devices_.devices(), text);
    // The one device whose address is already typed out in full has nothing left to offer.
    if (offered.size() == 1 && offered.front().name.isEmpty() &&
        offered.front().address == text.trimmed())
        offered.clear();
    model_->clear();
    for (const KnownDevice& device : offered) {
        auto* item = new QStandardItem(KnownDevices::label(device));
        item->setData(device.address, address_role);
        item->setEditable(false);
        model_->appendRow(item);
    }
    if (show && !offered.empty() && field_->isEnabled())
        complete();
    else
        popup()->hide();
}

} // namespace velqor
