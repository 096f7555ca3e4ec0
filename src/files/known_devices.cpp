/*
 * Keeps a bounded list of devices in order of use and moves it to and from a JSON file. Changes
 * made through the public methods end in changed(), which is not sent when nothing was found to
 * change or the address is blank. Loading parses the whole file first and replaces the list only
 * if no entry was refused; a refusal is remembered in `problem_`, and saving then does nothing
 * until a later load succeeds. Addresses are matched by same_address(), both in the list and when
 * looking for duplicates in a file.
 */
#include "files/known_devices.h"

#include "files/json_list.h"
#include "files/text_files.h"

#include <QJsonArray>
#include <QTimeZone>

#include <algorithm>

namespace velqor {

namespace {

// `when` in UTC to the second, as the file holds it.
QDateTime to_the_second(const QDateTime& when) {
    // The file has no fractions of a second. Dropping them here lets a saved and reloaded device
    // compare equal to the one in memory, which set_devices() relies on to see that nothing
    // changed.
    return when.isValid() ? QDateTime::fromSecsSinceEpoch(when.toSecsSinceEpoch(), QTimeZone::utc())
                          : QDateTime();
}

QString file_name() {
    return QString::fromLatin1(KnownDevice::file_name);
}

bool has_line_break(const QString& text) {
    return text.contains(u'\n') || text.contains(u'\r');
}

// Cleans what the user typed so that the saved entry passes problem() when read again; a line
// break in the file itself is refused, not replaced.
QString one_line(QString text) {
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    return text.trimmed();
}

} // namespace

// `wrong` may already be set when the entry was no object. The object is then empty, its members
// count as missing, and the message stays.
KnownDevice KnownDevice::from_json(const QJsonObject& object, QString& wrong) {
    KnownDevice device;
    const JsonMembers members{object, wrong};
    device.address = members.text("address").trimmed();
    device.name = members.text("name").trimmed();
    const QString last_used = members.text("last_used");
    // A member of the wrong kind reads as empty and skips this block, so the message set by text()
    // is kept.
    if (!last_used.isEmpty()) {
        device.last_used = to_the_second(QDateTime::fromString(last_used, Qt::ISODate));
        if (!device.last_used.isValid())
            wrong = QStringLiteral("\"last_used\" is a time written 2026-12-18T01:02:03Z");
    }
    return device;
}

QString KnownDevice::problem() const {
    if (address.isEmpty())
        return QStringLiteral("a device needs an address");
    if (has_line_break(address) || has_line_break(name))
        return QStringLiteral("an address or a name holds no line break");
    return {};
}

KnownDevices::KnownDevices(QObject* parent) : QObject(parent) {}

bool KnownDevices::same_address(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

std::vector<KnownDevice>::iterator KnownDevices::find(const QString& address) {
    const QString wanted = address.trimmed();
    return std::find_if(devices_.begin(), devices_.end(), [&](const KnownDevice& device) {
        return same_address(device.address, wanted);
    });
}

void KnownDevices::record_use(const QString& address, const QDateTime& when) {
    KnownDevice device{one_line(address), {}, to_the_second(when)};
    if (device.address.isEmpty())
        return;
    if (const auto found = find(device.address); found != devices_.end()) {
        // The name has to be copied before erase(), which ends the life of the element `found`
        // points to.
        device.name = found->name;
        devices_.erase(found);
    }
    devices_.insert(devices_.begin(), device);
    // Only a new address can make the list too long: with 50 devices it becomes 51, and the one at
    // the end is cut off.
    if (devices_.size() > max_devices)
        devices_.resize(max_devices);
    emit changed();
}

void KnownDevices::set_name(const QString& address, const QString& name) {
    const QString wanted = one_line(address);
    if (wanted.isEmpty())
        return;
    auto found = find(wanted);
    if (found == devices_.end()) {
        devices_.insert(devices_.begin(), KnownDevice{wanted, {}, {}});
        if (devices_.size() > max_devices)
            devices_.resize(max_devices);
        // The insertion may have moved the elements, so the iterator from find() can't be used any
        // more; the new device is at the front.
        found = devices_.begin();
    }
    found->name = one_line(name);
    emit changed();
}

void KnownDevices::remove(const QString& address) {
    const auto found = find(address);
    if (found == devices_.end())
        return;
    devices_.erase(found);
    emit changed();
}

void KnownDevices::set_devices(std::vector<KnownDevice> devices) {
    if (devices.size() > max_devices)
        devices.resize(max_devices);
    // Compared after the cut to max_devices, so a longer list whose first 50 match the present
    // ones sends no signal.
    if (devices == devices_)
        return;
    devices_ = std::move(devices);
    emit changed();
}

// An unknown address and a device without a name both give an empty text.
QString KnownDevices::name_of(const QString& address) const {
    const QString wanted = address.trimmed();
    for (const KnownDevice& device : devices_) {
        if (same_address(device.address, wanted))
            return device.name;
    }
    return {};
}

QString KnownDevices::label(const KnownDevice& device) {
    return device.name.isEmpty() ? device.address
                                 : QStringLiteral("%1 (%2)").arg(device.name, device.address);
}

QString KnownDevices::label(const QString& address) const {
    const QString name = name_of(address);
    // Shows the address as passed in, trimmed, and not as the list spells it; only the name comes
    // from the list.
    return label(KnownDevice{address.trimmed(), name, {}});
}

QString KnownDevices::load(const QString& path) {
    path_ = path;
    Parsed parsed = read(path);
    problem_ = parsed.problem;
    // `path_` and `problem_` are set before set_devices() sends changed(), so a slot that calls
    // save() directly from the signal works with the new file's state.
    if (problem_.isEmpty())
        set_devices(std::move(parsed.devices));
    return problem_;
}

QString KnownDevices::save() const {
    if (path_.isEmpty() || !problem_.isEmpty())
        return {};
    return replace_file(path_, encode(devices_));
}

QByteArray KnownDevices::encode(const std::vector<KnownDevice>& devices) {
    QJsonArray items;
    for (const KnownDevice& device : devices) {
        QJsonObject item{{QStringLiteral("address"), device.address}};
        // Members without a value are left out; from_json() reads a missing one back as the same
        // empty value.
        if (!device.name.isEmpty())
            item.insert(QStringLiteral("name"), device.name);
        if (device.last_used.isValid())
            item.insert(QStringLiteral("last_used"),
                        device.last_used.toUTC().toString(Qt::ISODate));
        items.append(item);
    }
    return JsonList::encode(items);
}

namespace {

// Checks an entry's kinds first, then the entry alone, then against the earlier ones, and stops at
// the first that fails, since reject() makes ok() false.
KnownDevices::Parsed take(JsonList list) {
    KnownDevices::Parsed parsed;
    for (qsizetype i = 0; list.ok() && i < list.items.size(); ++i) {
        const QJsonValue value = list.items.at(i);
        QString wrong = value.isObject() ? QString() : QString::fromLatin1(KnownDevice::expected);
        const KnownDevice device = KnownDevice::from_json(value.toObject(), wrong);
        if (wrong.isEmpty())
            wrong = device.problem();
        if (wrong.isEmpty()) {
            const auto earlier = std::find_if(
                parsed.devices.cbegin(), parsed.devices.cend(), [&](const KnownDevice& other) {
                    return KnownDevices::same_address(other.address, device.address);
                });
            if (earlier != parsed.devices.cend())
                wrong = QStringLiteral("\"%1\" is listed twice (line %2 too)")
                            .arg(device.address)
                            .arg(list.lines.at(earlier - parsed.devices.cbegin()));
        }
        if (wrong.isEmpty())
            parsed.devices.push_back(device);
        else
            list.reject(i, wrong, file_name());
    }
    // The cut to max_devices comes after the loop, so a bad entry beyond the fiftieth still makes
    // the file unusable.
    if (!list.ok())
        parsed.devices.clear();
    else if (parsed.devices.size() > KnownDevices::max_devices)
        parsed.devices.resize(KnownDevices::max_devices);
    parsed.problem = list.problem;
    return parsed;
}

} // namespace

KnownDevices::Parsed KnownDevices::parse(const QByteArray& content) {
    return take(JsonList::parse(content, file_name()));
}

KnownDevices::Parsed KnownDevices::read(const QString& path) {
    return take(JsonList::read(path));
}

} // namespace velqor
