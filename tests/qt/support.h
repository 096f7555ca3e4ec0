// Shared pieces of the window and worker tests: a private storage folder, a watcher that records
// and closes modal boxes, a worker and its signals, and views of the window and the pane. What
// the bench shares with them (the simulator, the stalled listener, the log capture) is in
// tests/common.
#pragma once

#include "log_capture.h"
#include "simulator.h"
#include "stalled_listener.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

// Points LOCALAPPDATA at a fresh temporary folder for the test's lifetime.
class PrivateStorage {
public:
    PrivateStorage();
    ~PrivateStorage();
    QString root() const { return dir_.path(); }
    QString storage_folder() const; // <root>/Velqor Debug

private:
    QTemporaryDir dir_;
    QByteArray old_localappdata_;
};

struct SeenBox {
    QString title;
    QString text;
};

// Records every modal message box that opens and closes it (a question is answered Yes); a file
// dialog is handed to `on_file_dialog` (which sets the file and accepts, or rejects) or rejected.
class ModalWatcher : public QObject {
public:
    ModalWatcher();
    QList<SeenBox> boxes;
    QList<SeenBox> questions; // boxes with a Yes button, answered Yes
    std::function<void(QFileDialog*)> on_file_dialog;
    int file_dialogs = 0;
    // Waits (bounded) until `count` boxes were seen.
    bool wait_boxes(int count, int timeout_ms = 15000);

private:
    void poll();
    QTimer timer_;
    QPointer<QFileDialog> handling_;
};

// Types `path` into a file dialog and accepts it, as a user choosing that file would.
void choose_file(QFileDialog* dialog, const QString& path);

// The bytes of the file at `path`, or "<missing>" when it can't be read.
QByteArray read_file(const QString& path);

// `count` lines "line <n> status ok" from number `first` on (five digits at least); every fifth
// holds "Error" before "status", every tenth a red "ERROR" instead.
QString numbered_lines(int count, int first = 0);

// Records what a worker emits, received on the GUI thread as the window receives it.
class WorkerLog : public QObject {
public:
    QStringList statuses; // "1:Connected to …" / "0:Disconnected"
    QString output;
    QStringList chunks; // output, one entry per output_received
    QString text;       // the output_chunk texts: without colour sequences and event lines
    int outputs = 0;
};

class TelnetThread;

// A started worker for 127.0.0.1:`port` whose signals reach `log` on the GUI thread, as they
// reach the window (which also reports the output as shown).
std::unique_ptr<TelnetThread>
start_worker(quint16 port, WorkerLog& log,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

class WindowDriver;

// The controls of the window's tab in front as one comparable text: enabled flags and, for the
// toggles, checked state and label. idle_controls is how they must look with no connection.
QString controls_text(const WindowDriver& window);
extern const QString idle_controls;

// Number of entries in a /proc/self folder: "fd" for open file descriptors, "task" for threads.
int proc_self_entries(const char* folder);

// This process's resident memory (VmRSS; on Windows the working set) in KiB, or -1 if unknown.
qint64 resident_kib();

// The lines of `text` as the pane shows them: colour sequences out, CR LF and lone CR as line
// breaks, empty lines dropped (a CR LF split between two reads shows as two breaks).
QStringList visible_lines(QString text);

// What the pane shows for `chunks`, each split on its own by the output view's splitter, as
// "<code>text" runs ("<>" for the default colour); neighbouring runs of one colour are joined.
QString render_ansi(const QStringList& chunks);
