// The known devices: the list and its file, a broken file left as it is, the offer in the
// address field, the Devices dialog, naming one device, and a Connect recording its address.
#include "fifo_unblocker.h"
#include "files/known_devices.h"
#include "support.h"
#include "window/device_completer.h"
#include "window/devices_dialog.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#endif

using namespace Qt::StringLiterals;
using velqor::KnownDevice;
using velqor::KnownDevices;
using Window = VelqorDebugLoggingToolWindow;

namespace {

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

void write_file(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList addresses(const KnownDevices& devices) {
    QStringList out;
    for (const KnownDevice& device : devices.devices())
        out << device.address;
    return out;
}

// What the popup offers, as the user reads it.
QStringList offered(const QCompleter& completer) {
    QStringList out;
    const QAbstractItemModel* model = completer.popup()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, 0).data().toString();
    return out;
}

// Runs `act` on the modal dialog of type T once it is open (bounded), from a timer; whatever
// `act` leaves open is rejected.
template <class T> void when_open(const std::function<void(T&)>& act) {
    auto* poll = new QTimer;
    auto deadline = std::make_shared<int>(250);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, deadline] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog || --*deadline == 0) {
            poll->stop();
            poll->deleteLater();
            if (dialog) {
                const auto close = qScopeGuard([dialog] {
                    if (dialog->isVisible())
                        dialog->reject();
                });
                act(*dialog);
            }
        }
    });
    poll->start(20);
}

// Types `name` over the name of row `row`, as a user editing the cell does.
void rename_row(velqor::DevicesDialog& dialog, int row, const QString& name) {
    QTableWidgetItem* item = dialog.table->item(row, velqor::DevicesDialog::name_column);
    dialog.table->setCurrentItem(item);
    dialog.table->editItem(item);
    QLineEdit* editor = nullptr;
    for (QLineEdit* shown : dialog.table->findChildren<QLineEdit*>()) {
        if (shown->isVisible())
            editor = shown;
    }
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, name);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view takes the text from a queued call after Return, as it does for a user's
    // keystroke; a click on OK sent before that turn would find the old name.
    QTRY_COMPARE_WITH_TIMEOUT(item->text(), name, 5000);
}

const QByteArray three_devices = R"([
    {
        "address": "10.1.2.3",
        "last_used": "2026-12-18T01:02:03Z",
        "name": "Encoder A"
    },
    {
        "address": "10.1.9.9",
        "last_used": "2026-12-17T10:00:00Z",
        "name": "Decoder"
    },
    {
        "address": "192.168.0.5",
        "last_used": "2026-12-16T08:30:00Z"
    }
]
)";

} // namespace

class TestKnownDevices : public QObject {
    Q_OBJECT

private slots:
    // ---- the list -------------------------------------------------------------------------

    // Newest first; a use moves a device to the front with its name, under the address as now
    // typed; naming, removing and labels.
    void list_order_names_and_labels() {
        KnownDevices devices;
        int changes = 0;
        connect(&devices, &KnownDevices::changed, this, [&] { ++changes; });
        devices.record_use(u" 10.0.0.1 "_s, utc("2026-12-18T01:00:00Z"));
        devices.record_use(u"encoder.lab"_s, utc("2026-12-18T01:01:00Z"));
        devices.record_use(u"10.0.0.3"_s, utc("2026-12-18T01:02:00Z"));
        devices.record_use(u"   "_s, utc("2026-12-18T01:02:30Z")); // nothing to record
        QCOMPARE(addresses(devices), (QStringList{u"10.0.0.3"_s, u"encoder.lab"_s, u"10.0.0.1"_s}));
        devices.set_name(u"encoder.lab"_s, u"  Encoder\nA  "_s);
        QCOMPARE(devices.name_of(u"Encoder.Lab"_s), u"Encoder A"_s);
        devices.record_use(u"Encoder.LAB"_s, utc("2026-12-18T01:03:00Z"));
        QCOMPARE(addresses(devices), (QStringList{u"Encoder.LAB"_s, u"10.0.0.3"_s, u"10.0.0.1"_s}));
        QCOMPARE(devices.devices().front().last_used, utc("2026-12-18T01:03:00Z"));
        QCOMPARE(devices.label(u"encoder.lab"_s), u"Encoder A (encoder.lab)"_s);
        QCOMPARE(devices.label(u"10.0.0.1"_s), u"10.0.0.1"_s);

        devices.set_name(u"10.0.0.9"_s, u"Spare"_s); // not known yet: added at the front
        QCOMPARE(addresses(devices).first(), u"10.0.0.9"_s);
        QVERIFY(!devices.devices().front().last_used.isValid());
        devices.set_name(u"encoder.lab"_s, QString()); // takes the name away
        QCOMPARE(devices.label(u"encoder.lab"_s), u"encoder.lab"_s);
        devices.remove(u"10.0.0.3"_s);
        devices.remove(u"not.there"_s);
        QCOMPARE(addresses(devices), (QStringList{u"10.0.0.9"_s, u"Encoder.LAB"_s, u"10.0.0.1"_s}));
        QCOMPARE(changes, 8);
    }

    // At most 50: the device used longest ago drops off; a device used again before it would
    // drop stays, with its name.
    void list_keeps_fifty() {
        KnownDevices devices;
        const QDateTime start = utc("2026-12-01T00:00:00Z");
        for (int i = 0; i < KnownDevices::max_devices; ++i)
            devices.record_use(u"10.0.0.%1"_s.arg(i), start.addSecs(i));
        devices.set_name(u"10.0.0.0"_s, u"Oldest"_s);
        devices.record_use(u"10.0.0.0"_s, start.addSecs(100)); // used again: to the front
        devices.record_use(u"10.0.1.0"_s, start.addSecs(101)); // drops 10.0.0.1
        devices.record_use(u"10.0.1.1"_s, start.addSecs(102)); // drops 10.0.0.2
        const QStringList list = addresses(devices);
        QCOMPARE(list.size(), KnownDevices::max_devices);
        QCOMPARE(list.mid(0, 3), (QStringList{u"10.0.1.1"_s, u"10.0.1.0"_s, u"10.0.0.0"_s}));
        QCOMPARE(list.last(), u"10.0.0.3"_s);
        QVERIFY(!list.contains(u"10.0.0.1"_s) && !list.contains(u"10.0.0.2"_s));
        QCOMPARE(devices.name_of(u"10.0.0.0"_s), u"Oldest"_s);
    }

    // ---- the file -------------------------------------------------------------------------

    // A missing file is an empty list; what is written is exactly the documented format, and
    // reads back as it was.
    void file_bytes_and_round_trip() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"devices.json"_s);
        KnownDevices devices;
        QCOMPARE(devices.load(path), QString());
        QVERIFY(devices.devices().empty());
        devices.record_use(u"192.168.0.5"_s, utc("2026-12-16T08:30:00Z"));
        devices.record_use(u"10.1.9.9"_s, utc("2026-12-17T10:00:00Z"));
        devices.set_name(u"10.1.9.9"_s, u"Decoder"_s);
        devices.record_use(u"10.1.2.3"_s,
                           QDateTime::fromString(u"2026-12-18T02:02:03.450+01:00"_s, Qt::ISODate));
        devices.set_name(u"10.1.2.3"_s, u"Encoder A"_s);
        QCOMPARE(devices.save(), QString());
        QCOMPARE(read_file(path), three_devices);

        KnownDevices again;
        QCOMPARE(again.load(path), QString());
        QCOMPARE(again.devices(), devices.devices());
        // A file of more than 50 is read as its first 50.
        QByteArray many = "[";
        for (int i = 0; i < 60; ++i)
            many += QByteArray(i ? "," : "") + "{\"address\": \"h" + QByteArray::number(i) + "\"}";
        const auto parsed = KnownDevices::parse(many + "]");
        QCOMPARE(parsed.problem, QString());
        QCOMPARE(parsed.devices.size(), size_t(KnownDevices::max_devices));
        QCOMPARE(parsed.devices.back().address, u"h49"_s);
    }

    void broken_file_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem"); // how the status bar's warning starts
        const QByteArray good = "[\n  {\"address\": \"10.1.2.3\", \"name\": \"Encoder A\"},\n";
        QTest::newRow("not JSON") << good + "  {\"address\": \"10.1.2.4\"\n]\n"
                                  << u"devices.json line 4: "_s;
        QTest::newRow("not a list") << QByteArray("{\"address\": \"10.1.2.3\"}")
                                    << u"devices.json line 1: expected a list"_s;
        QTest::newRow("not an object") << good + "  \"10.1.2.4\"\n]\n"
                                       << u"devices.json line 3: expected a device"_s;
        QTest::newRow("empty address") << good + "  {\"address\": \"  \", \"name\": \"B\"}\n]\n"
                                       << u"devices.json line 3: a device needs an address"_s;
        QTest::newRow("no address") << good + "  {\"name\": \"B\"}\n]\n"
                                    << u"devices.json line 3: a device needs an address"_s;
        QTest::newRow("same address twice")
            << good + "  {\"address\": \"10.1.9.9\"},\n  {\"address\": \"10.1.2.3 \"}\n]\n"
            << u"devices.json line 4: \"10.1.2.3\" is listed twice (line 2 too)"_s;
        QTest::newRow("name not a text") << good + "  {\"address\": \"b\", \"name\": 7}\n]\n"
                                         << u"devices.json line 3: \"name\" is a text"_s;
        QTest::newRow("time not a time")
            << good + "  {\"address\": \"b\",\n   \"last_used\": \"yesterday\"}\n]\n"
            << u"devices.json line 3: \"last_used\" is a time"_s;
        QTest::newRow("line break in a name")
            << good + "  {\"address\": \"b\", \"name\": \"x\\ny\"}\n]\n"
            << u"devices.json line 3: an address or a name holds no line break"_s;
        QTest::newRow("raw control character")
            << good + "  {\"address\": \"b\x01\"}\n]\n"
            << u"devices.json line 3: a control character (0x01)"_s;
        QTest::newRow("too large") << "[" + QByteArray(velqor::JsonList::max_file_size, ' ') + "]"
                                   << u"devices.json: the file is too large"_s;
    }

    // A file that can't be used is named with its line in the status bar; a Connect still
    // offers its device for this run, but the file stays byte for byte as it was, also at close.
    void broken_file() {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        PrivateStorage storage;
        ModalWatcher modals;
        DeviceSim sim({u"--mode"_s, u"silence"_s});
        const QString path = storage.storage_folder() + u"/devices.json"_s;
        write_file(path, content);
        {
            Window w;
            WindowDriver driver(w);
            driver.show();
            QVERIFY2(driver.file_warning()->isVisible() &&
                         driver.file_warning()->text().startsWith(problem),
                     qPrintable(driver.file_warning()->text()));
            // The window's list of this run (what the address field offers), next to the file.
            const velqor::KnownDevices& known = driver.window().known_devices;
            QVERIFY(known.devices().empty());
            driver.connect_to(sim.port());
            QVERIFY(wait_until([&] { return driver.status().startsWith(u"Connected"_s); }));
            QCOMPARE(addresses(known), QStringList{u"127.0.0.1"_s});
            QCOMPARE(read_file(path), content);
            driver.click_disconnect();
            QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }));
            QVERIFY(driver.close());
        }
        QCOMPARE(read_file(path), content);
        QVERIFY(modals.boxes.isEmpty());
        QVERIFY(modals.questions.isEmpty());
    }

    // A FIFO in the file's place: read without waiting on it, named, never replaced.
    void fifo_in_place_of_the_file() {
#ifdef Q_OS_WIN
        QSKIP("Windows keeps named pipes out of folders of files");
#else
        QTemporaryDir dir;
        const QString path = dir.filePath(u"devices.json"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        FifoUnblocker unblocker(path, std::chrono::seconds(5));
        KnownDevices devices;
        const QString problem = devices.load(path);
        QVERIFY2(!unblocker.stop(), "the load waited on the FIFO");
        QVERIFY2(problem.startsWith(u"devices.json: "_s) && problem.contains(u"FIFO"_s),
                 qPrintable(problem));
        devices.record_use(u"10.1.2.3"_s, utc("2026-12-18T01:02:03Z"));
        QCOMPARE(devices.save(), QString()); // nothing written
        QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QVERIFY(S_ISFIFO(status.st_mode));
#endif
    }

    // ---- the offer in the address field -----------------------------------------------------

    // Part of a name or the start of an address offers the device, newest first, as
    // "name (address)"; choosing one puts its address in the field. The offer follows the list.
    void completer_offers_and_fills_the_address() {
        KnownDevices devices;
        devices.set_devices(KnownDevices::parse(three_devices).devices);
        QWidget window;
        auto* field = new QLineEdit(&window);
        field->setAccessibleName(u"Address"_s);
        auto* completer = new velqor::DeviceCompleter(devices, field);
        window.show();
        field->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(completer->popup()->accessibleName(), u"Known devices"_s);

        struct Case {
            QString typed;
            QStringList offered;
        };
        const Case cases[] = {
            {u"enc"_s, {u"Encoder A (10.1.2.3)"_s}},
            {u"CODE"_s, {u"Encoder A (10.1.2.3)"_s, u"Decoder (10.1.9.9)"_s}},
            {u"10.1"_s, {u"Encoder A (10.1.2.3)"_s, u"Decoder (10.1.9.9)"_s}},
            {u"192"_s, {u"192.168.0.5"_s}},
            {u"168"_s, {}}, // inside an address: no
            {u"xyz"_s, {}},
        };
        for (const Case& c : cases) {
            field->clear();
            QTest::keyClicks(field, c.typed);
            QCOMPARE(offered(*completer), c.offered);
            QCOMPARE(completer->popup()->isVisible(), !c.offered.isEmpty());
        }

        // A device used meanwhile joins the open offer at the front.
        field->clear();
        QTest::keyClicks(field, u"de"_s);
        QCOMPARE(offered(*completer),
                 (QStringList{u"Encoder A (10.1.2.3)"_s, u"Decoder (10.1.9.9)"_s}));
        devices.record_use(u"delta.lab"_s, utc("2026-12-18T02:00:00Z"));
        QCOMPARE(offered(*completer),
                 (QStringList{u"delta.lab"_s, u"Encoder A (10.1.2.3)"_s, u"Decoder (10.1.9.9)"_s}));

        // Enter while the offer is open but not gone into: the text as typed, and the field's
        // own Enter for it (in the window: a Connect to exactly that), however the completer
        // puts its first offer forward.
        int returns = 0;
        connect(field, &QLineEdit::returnPressed, this, [&] { ++returns; });
        QAbstractItemView* popup = completer->popup();
        for (const QString& typed : {u"10.1"_s, u"10.1.2.3"_s.left(7)}) {
            field->clear();
            QTest::keyClicks(field, typed);
            QVERIFY(popup->isVisible());
            const int before = returns;
            QTest::keyClick(popup, Qt::Key_Return);
            QVERIFY(wait_until([&] { return !popup->isVisible(); }, 2000));
            QCOMPARE(field->text(), typed);
            QCOMPARE(returns, before + 1);
        }

        // Chosen with the keyboard: the second row. That Enter only chooses: it is not also the
        // field's Enter (in the window: a Connect to the text typed so far).
        field->clear();
        QTest::keyClicks(field, u"de"_s);
        QVERIFY(popup->isVisible());
        returns = 0;
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
        QVERIFY(wait_until([&] { return !popup->isVisible(); }, 2000));
        QCOMPARE(field->text(), u"10.1.2.3"_s);
        QCOMPARE(returns, 0);

        // Chosen with the mouse.
        field->clear();
        QTest::keyClicks(field, u"decoder"_s);
        QVERIFY(popup->isVisible());
        const QRect rect = popup->visualRect(popup->model()->index(0, 0));
        QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(field->text(), u"10.1.9.9"_s);
    }

    // ---- the window: the dialog, naming, Connect -------------------------------------------

    // File ▸ Devices… above Quit's separator; rename and remove are written on OK, exactly;
    // Cancel changes nothing, in the list or the file.
    void devices_dialog() {
        PrivateStorage storage;
        ModalWatcher modals;
        const QString path = storage.storage_folder() + u"/devices.json"_s;
        write_file(path, three_devices);
        Window w;
        WindowDriver driver(w);
        driver.show();
        const QList<QAction*> menu = driver.menu(u"file_menu"_s)->actions();
        const qsizetype at = menu.indexOf(driver.action(u"devices_action"_s));
        QVERIFY(at >= 0 && at + 2 < menu.size());
        QVERIFY(menu.at(at + 1)->isSeparator());
        QCOMPARE(menu.at(at + 2), driver.action(u"quit_action"_s));
        QCOMPARE(shown_label(driver.action(u"devices_action"_s)->text()), u"Devices\u2026"_s);
        // The window's list of this run (what the address field offers), next to the file.
        const velqor::KnownDevices& known = driver.window().known_devices;

        const auto edit = [](velqor::DevicesDialog& d) {
            QCOMPARE(d.table->rowCount(), 3);
            QCOMPARE(d.table->item(1, velqor::DevicesDialog::address_column)->text(),
                     u"10.1.9.9"_s);
            rename_row(d, 1, u"Decoder B"_s);
            rename_row(d, 0, QString()); // no name
            QVERIFY(!d.remove_button->isEnabled() || d.table->selectionModel()->hasSelection());
            d.table->selectRow(2);
            QTest::mouseClick(d.remove_button, Qt::LeftButton);
            QCOMPARE(d.table->rowCount(), 2);
        };
        bool ran = false;
        when_open<velqor::DevicesDialog>([&](velqor::DevicesDialog& d) {
            edit(d);
            ran = true;
            QTest::mouseClick(d.buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        driver.trigger(u"devices_action"_s);
        QVERIFY(ran);
        QCOMPARE(read_file(path), three_devices);
        QCOMPARE(known.devices(), KnownDevices::parse(three_devices).devices);

        ran = false;
        when_open<velqor::DevicesDialog>([&](velqor::DevicesDialog& d) {
            edit(d);
            ran = true;
            QTest::mouseClick(d.buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        driver.trigger(u"devices_action"_s);
        QVERIFY(ran);
        const QByteArray edited = R"([
    {
        "address": "10.1.2.3",
        "last_used": "2026-12-18T01:02:03Z"
    },
    {
        "address": "10.1.9.9",
        "last_used": "2026-12-17T10:00:00Z",
        "name": "Decoder B"
    }
]
)";
        QCOMPARE(read_file(path), edited);
        QCOMPARE(known.label(u"10.1.9.9"_s), u"Decoder B (10.1.9.9)"_s);
        QCOMPARE(known.devices().size(), size_t(2));
        QVERIFY(modals.boxes.isEmpty() && modals.questions.isEmpty());
    }

    // Over a file that can't be used, the dialog shows this run's devices and OK asks before
    // replacing the file (answered Yes here); the warning goes.
    void devices_dialog_asks_before_replacing_a_broken_file() {
        PrivateStorage storage;
        ModalWatcher modals;
        DeviceSim sim({u"--mode"_s, u"silence"_s});
        const QString path = storage.storage_folder() + u"/devices.json"_s;
        write_file(path, "[oops");
        Window w;
        WindowDriver driver(w);
        driver.show();
        driver.connect_to(sim.port());
        QVERIFY(wait_until([&] { return driver.status().startsWith(u"Connected"_s); }));
        QCOMPARE(read_file(path), QByteArray("[oops"));
        bool ran = false;
        when_open<velqor::DevicesDialog>([&](velqor::DevicesDialog& d) {
            QCOMPARE(d.table->rowCount(), 1);
            rename_row(d, 0, u"Simulator"_s);
            ran = true;
            QTest::mouseClick(d.buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        driver.trigger(u"devices_action"_s);
        QVERIFY(ran);
        QCOMPARE(modals.questions.size(), 1);
        QVERIFY2(modals.questions[0].text.startsWith(u"devices.json line 1: "_s),
                 qPrintable(modals.questions[0].text));
        QVERIFY(!driver.file_warning()->isVisible());
        const auto parsed = KnownDevices::parse(read_file(path));
        QCOMPARE(parsed.problem, QString());
        QCOMPARE(parsed.devices.size(), size_t(1));
        QCOMPARE(parsed.devices[0].address, u"127.0.0.1"_s);
        QCOMPARE(parsed.devices[0].name, u"Simulator"_s);
        driver.click_disconnect();
        QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }));
    }

    // A Connect to the simulator puts its address at the front of the file, with the time of
    // the Connect, keeping the names of the others; a later Connect keeps the name it was given
    // with "Name This Device".
    void connect_records_the_address() {
        PrivateStorage storage;
        ModalWatcher modals;
        DeviceSim sim({u"--mode"_s, u"silence"_s});
        const QString path = storage.storage_folder() + u"/devices.json"_s;
        write_file(path, three_devices);
        Window w;
        WindowDriver driver(w);
        driver.show();
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        driver.connect_to(sim.port());
        QVERIFY(wait_until([&] { return driver.status().startsWith(u"Connected"_s); }));
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        auto parsed = KnownDevices::parse(read_file(path));
        QCOMPARE(parsed.problem, QString());
        QCOMPARE(parsed.devices.size(), size_t(4));
        QCOMPARE(parsed.devices[0].address, u"127.0.0.1"_s);
        QVERIFY(parsed.devices[0].last_used >= before && parsed.devices[0].last_used <= after);
        QCOMPARE(std::vector(parsed.devices.begin() + 1, parsed.devices.end()),
                 KnownDevices::parse(three_devices).devices);
        driver.click_disconnect();
        QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }));

        // Named, then connected to again.
        when_open<QInputDialog>([](QInputDialog& d) {
            QCOMPARE(d.windowTitle(), u"Name This Device"_s);
            auto* field = d.findChild<QLineEdit*>();
            QVERIFY(field && !field->accessibleName().isEmpty());
            field->selectAll();
            QTest::keyClicks(field, u"Bench simulator"_s);
            d.accept();
        });
        // The box "Name This Device" opens, with its answer seen; and a use of another device as
        // a Connect to it records it (without a device at that address).
        velqor::KnownDevices& known = driver.window().known_devices;
        QVERIFY(velqor::ask_device_name(&w, known, u"127.0.0.1"_s));
        QCOMPARE(KnownDevices::parse(read_file(path)).devices[0].name, u"Bench simulator"_s);
        driver.window().record_device_use(u"10.1.9.9"_s);
        driver.connect_to(sim.port());
        QVERIFY(wait_until([&] { return driver.status().startsWith(u"Connected"_s); }));
        parsed = KnownDevices::parse(read_file(path));
        QCOMPARE(parsed.devices[0].address, u"127.0.0.1"_s);
        QCOMPARE(parsed.devices[0].name, u"Bench simulator"_s);
        QCOMPARE(parsed.devices[1].name, u"Decoder"_s);
        // Cancel names nothing.
        when_open<QInputDialog>([](QInputDialog& d) { d.reject(); });
        QVERIFY(!velqor::ask_device_name(&w, known, u"127.0.0.1"_s));
        QCOMPARE(known.name_of(u"127.0.0.1"_s), u"Bench simulator"_s);
        driver.click_disconnect();
        QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }));
        QVERIFY(modals.boxes.isEmpty());
    }
    // A device is remembered once a connection to it came up: a refused Connect and a malformed
    // address leave the list and the file as they were (the settings still remember the address
    // of a Connect). A malformed address is refused before any attempt, saying what is wrong,
    // and the keyboard goes back to the field.
    void only_devices_that_answered_are_remembered() {
        PrivateStorage storage;
        ModalWatcher modals;
        const QString path = storage.storage_folder() + u"/devices.json"_s;
        write_file(path, three_devices);
        quint16 port;
        {
            DeviceSim free_port;
            port = free_port.port();
        }
        Window w;
        WindowDriver driver(w);
        driver.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        driver.connect_to(port, u"127.0.0.1"_s);
        QVERIFY(modals.wait_boxes(1));
        QCOMPARE(modals.boxes[0].title, u"Connection Failed"_s);
        QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }));
        QCOMPARE(read_file(path), three_devices);
        QCOMPARE(read_file(storage.storage_folder() + u"/Velqor_Debug.json"_s),
                 QByteArray(R"({"last_ip": "127.0.0.1"})"));
        // The keyboard is back in the address field (the window's focus once it is active again;
        // offscreen, the window isn't made active again after a box).
        QCOMPARE(w.focusWidget(), driver.address_field());

        struct Case {
            QString typed;
            QString said;
        };
        const Case cases[] = {
            {u"256.1.1.1"_s, u"\"256.1.1.1\" is not an IPv4 address: that is four numbers from 0 "
                             u"to 255, as in 192.168.1.100."_s},
            {u"127.0.0.1:60077"_s,
             u"Type the address without a port: the device's debug port, %1, is always used."_s.arg(
                 port)},
            {u"[::1]"_s, u"\"[::1]\": type an IPv6 address without brackets, as in ::1."_s},
            {QString(300, u'a'),
             u"The address is 300 characters long; an address or host name has at most 253."_s},
        };
        for (const Case& c : cases) {
            const qsizetype seen = modals.boxes.size();
            driver.type_address(c.typed);
            QTest::keyClick(driver.address_field(), Qt::Key_Return);
            QVERIFY(modals.wait_boxes(int(seen) + 1));
            QCOMPARE(modals.boxes.last().title, u"Input Error"_s);
            QCOMPARE(modals.boxes.last().text, c.said);
            QVERIFY(driver.enabled("connect_button"));
            QCOMPARE(driver.address(), c.typed);
            QCOMPARE(w.focusWidget(), driver.address_field());
        }
        QCOMPARE(read_file(path), three_devices);
        QCOMPARE(driver.window().known_devices.devices(),
                 KnownDevices::parse(three_devices).devices);
    }
    // An address too long for its column (one kept in the file from before addresses were
    // checked) is shortened in the middle: the names keep their room and no scroll bar appears.
    void a_long_address_leaves_the_names_their_room() {
        std::vector<velqor::KnownDevice> devices(2);
        devices[0].address = QString(300, u'a');
        devices[0].name = u"Encoder"_s;
        devices[1].address = u"10.1.2.3"_s;
        devices[1].name = u"Decoder"_s;
        velqor::DevicesDialog dialog(devices);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTableWidget* table = dialog.table;
        QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
        const int name_width = table->columnWidth(velqor::DevicesDialog::name_column);
        QVERIFY2(name_width >= table->fontMetrics().horizontalAdvance(u"Encoder"_s),
                 qPrintable(QString::number(name_width)));
        QCOMPARE(table->item(0, velqor::DevicesDialog::address_column)->toolTip(),
                 devices[0].address);
    }
};

QTEST_MAIN(TestKnownDevices)
#include "test_known_devices.moc"
