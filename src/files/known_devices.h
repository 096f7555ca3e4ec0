// The devices the user connected to before, newest first, with the names the user gave them.
// They are kept in the storage folder as "devices.json", a list the user may also edit by hand:
//   [
//       {
//           "address": "10.1.2.3",
//           "last_used": "2026-12-18T01:02:03Z",
//           "name": "Encoder A"
//       }
//   ]
// Only "address" is required (not empty, each address once; addresses compare without regard
// to case, as host names do). "name" is what the user called the device, "last_used" when it was
// last connected to (ISO 8601, UTC). The file's order is the list's: newest first. A file that
// can't be used is named with its line in `problem()` and is not written again until the user
// agrees (the caller asks, then writes with replace_file and loads it again).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <vector>

namespace velqor {

struct KnownDevice {
    QString address;     // as typed, trimmed
    QString name;        // empty: none given
    QDateTime last_used; // UTC; invalid while not known

    friend bool operator==(const KnownDevice&, const KnownDevice&) = default;

    static constexpr const char* file_name = "devices.json";
    static constexpr const char* expected = "expected a device { \"address\": ..., ... }";
    // A device as the file holds it; `wrong` tells of a member of the wrong kind.
    static KnownDevice from_json(const QJsonObject& object, QString& wrong);
    // What is wrong with the device on its own (an empty address, a line break), or nothing.
    QString problem() const;
};

class KnownDevices : public QObject {
    Q_OBJECT
public:
    // The list keeps this many devices; the one used longest ago drops off.
    static constexpr int max_devices = 50;

    explicit KnownDevices(QObject* parent = nullptr);

    // Newest first.
    const std::vector<KnownDevice>& devices() const { return devices_; }
    // The device at `address` (trimmed) was used at `when`: it moves (or is added) to the front,
    // keeping its name, and takes the address as now typed; the time is kept to the second.
    void record_use(const QString& address, const QDateTime& when);
    // Gives the device at `address` the name `name` (trimmed, line breaks as spaces); an empty
    // name takes its name away. A device that is not in the list is added at the front, with no
    // time of use.
    void set_name(const QString& address, const QString& name);
    void remove(const QString& address);
    // Replaces the whole list (the first max_devices of `devices`).
    void set_devices(std::vector<KnownDevice> devices);
    QString name_of(const QString& address) const;
    // "name (address)" for a named device, else the address.
    QString label(const QString& address) const;
    static QString label(const KnownDevice& device);
    // Whether two addresses are the same device's.
    static bool same_address(const QString& a, const QString& b);

    // ---- the file ----
    // Reads the file at `path`, which save() writes from then on. A missing file is an empty
    // list. A file that can't be used leaves the list as it was and sets problem() ("devices.json
    // line 3: ..."); until a load finds it usable, save() writes nothing.
    // Returns problem().
    QString load(const QString& path);
    const QString& path() const { return path_; }
    const QString& problem() const { return problem_; }
    // Writes the list to the file through replace_file, unless no file was loaded or the file
    // could not be used (then nothing is written). Returns an empty text or why the write failed.
    QString save() const;

    // The content of the file for `devices`.
    static QByteArray encode(const std::vector<KnownDevice>& devices);
    // The devices of a file's content, or none and the problem, naming the line.
    struct Parsed {
        std::vector<KnownDevice> devices;
        QString problem;
    };
    static Parsed parse(const QByteArray& content);
    static Parsed read(const QString& path);

signals:
    // The list or a name changed.
    void changed();

private:
    std::vector<KnownDevice>::iterator find(const QString& address);
    std::vector<KnownDevice> devices_;
    QString path_;
    QString problem_;
};

} // namespace velqor
