#include "window/device_completer.h"

#include <QAbstractItemView>
#include <QCoreApplication>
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
    // The completer puts its first offer forward by itself, and on Enter hands the key to the
    // field and then completes: the field would act on the typed text and then show another.
    // Enter takes an offer only once the user went to it; otherwise the offer closes and the
    // field has Enter for the text as typed.
    // (Not popup(): it makes the popup when there is none yet, and making it sends events here.)
    if (event->type() == QEvent::KeyPress && watched == popup_ && popup_->isVisible()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            chosen_by_user_ = true;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const QModelIndex chosen = popup_->currentIndex();
            popup_->hide();
            if (chosen_by_user_ && chosen.isValid())
                field_->setText(chosen.data(address_role).toString());
            else
                QCoreApplication::sendEvent(field_, event);
            chosen_by_user_ = false;
            return true;
        }
        default:
            break;
        }
    }
    return QCompleter::eventFilter(watched, event);
}

void DeviceCompleter::offer(bool show) {
    chosen_by_user_ = false;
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
