// Offers the known devices as the user types in an address field: those whose address starts
// with the typed text or whose name contains it (case aside), newest first, each shown as
// "name (address)" or its address. Choosing one puts its address in the field. The offer follows
// the list as it changes. Enter with no device chosen in the offer is the field's own, for what
// was typed.
#pragma once

#include "files/known_devices.h"

#include <QCompleter>
#include <QString>

#include <vector>

class QAbstractItemView;
class QLineEdit;
class QStandardItemModel;

namespace velqor {

class DeviceCompleter : public QCompleter {
    Q_OBJECT
public:
    // Attaches itself to `field`; `devices` must outlive it.
    DeviceCompleter(const KnownDevices& devices, QLineEdit* field);

    // The devices of `devices` offered for `typed` (trimmed; nothing for an empty text), in the
    // list's order.
    static std::vector<KnownDevice> matches(const std::vector<KnownDevice>& devices,
                                            const QString& typed);

protected:
    // Enter on a device the user went to in the offer (arrow keys) chooses it, and only that;
    // Enter before that is the field's, for the text as typed.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fills the offer for the field's text; shows the popup when `show` and there is something
    // to offer, else hides it.
    void offer(bool show);

    const KnownDevices& devices_;
    QLineEdit* field_;
    QStandardItemModel* model_;
    QAbstractItemView* popup_ = nullptr;
    bool chosen_by_user_ = false; // an offer was gone to with the keys since the last typing
};

} // namespace velqor
