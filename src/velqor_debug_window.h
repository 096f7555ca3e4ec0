// The main window: connection flow and control states. Everything else it does is delegated to
// the output view, the connection worker, storage and settings.
#pragma once

#include "find_bar.h"
#include "follow_output.h"
#include "output_view.h"
#include "telnet_thread.h"
#include "ui_MainWindow.h"

#include <QDateTime>
#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class QCloseEvent;

class VelqorDebugLoggingToolWindow : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT

public:
    explicit VelqorDebugLoggingToolWindow(QWidget* parent = nullptr);
    ~VelqorDebugLoggingToolWindow() override;

    QString name;
    QString version;
    QString storage_path;
    QString storage_file;
    QString default_text_color;
    std::unique_ptr<TelnetThread> telnet_thread;
    // The device's debug port and the connection time-out; only tests change them.
    quint16 device_port = TelnetThread::default_port;
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);

    void on_set_palette();
    void load_settings();
    void save_settings();
    void parse_and_insert_ansi_text(const QString& text);

    // The proposed file name for a capture saved at `when`: velqor_debug_07MAR2025_093015.txt.
    static QString save_file_name(const QDateTime& when);

    // The folder link's rich text for `folder`.
    static QString folder_link_html(const QString& folder);

    // Where the Help menu looks for the documentation page.
    static QString documentation_path();

    // Handlers of user actions and of the worker's signals (plain methods, connected by pointer).
    void on_connect();
    void on_disconnect();
    void on_connection_status(bool connected, const QString& message);
    void on_thread_finished();
    void on_output_received(const QString& text);

    void on_debug_toggle();
    void on_debug_video_toggle();
    void on_debug_video_2();
    void on_printf();
    void on_check_all();

    void on_save_output();
    void on_clear_output();
    void on_open_documentation();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool worker_running() const;
    void send(const QString& command);
    void set_connected_controls(bool connected);
    void connect_signals();
    // Find, Follow Output and the zoom steps of the Edit and View menus.
    void set_up_reading();

    std::optional<velqor::OutputView> output_view;

public:
    velqor::FindBar* find_bar = nullptr;
    velqor::FollowOutput* follow_output = nullptr;
};
