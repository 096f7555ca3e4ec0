// The connection worker against the device simulator over loopback TCP.
#include "connection/telnet_thread.h"
#include "support.h"
#include "test_platform.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool finished(TelnetThread& worker) {
    return wait_until([&] { return worker.isFinished(); }, 15000);
}

} // namespace

class TestTelnetThread : public QObject {
    Q_OBJECT

private slots:
    void refused_port_reports_error_then_disconnected() {
        quint16 port;
        {
            DeviceSim sim; // take a free port, then free it again
            port = sim.port();
        }
        WorkerLog log;
        auto worker = start_worker(port, log);
        QVERIFY(finished(*worker));
        QTest::qWait(50);
        QCOMPARE(log.statuses.size(), 3);
        QCOMPARE(log.statuses[0], u"1:Connecting to 127.0.0.1:%1..."_s.arg(port));
        QVERIFY2(log.statuses[1].startsWith(u"0:Connection error: "_s),
                 qPrintable(log.statuses[1]));
        QVERIFY(log.statuses[1].contains(u"refused"_s, Qt::CaseInsensitive));
        QCOMPARE(log.statuses[2], u"0:Disconnected"_s);
        QCOMPARE(log.outputs, 0);
    }

    void device_closing_ends_with_closed_line_after_everything_sent() {
        DeviceSim sim({u"--mode"_s, u"close-after"_s, u"--bytes"_s, u"5000"_s});
        QVERIFY(sim.started());
        WorkerLog log;
        auto worker = start_worker(sim.port(), log);
        QVERIFY(finished(*worker));
        QVERIFY(wait_until([&] { return log.statuses.size() == 3; }));
        const QString closed = u"\n[Connection closed by remote host]\n"_s;
        QVERIFY(log.output.endsWith(closed));
        QCOMPARE(log.output.size() - closed.size(), 5000); // every byte before the close
        QCOMPARE(log.statuses[1], u"1:Connected to 127.0.0.1:%1"_s.arg(sim.port()));
        QCOMPARE(log.statuses[2], u"0:Disconnected"_s);
    }

    void device_reset_gives_reset_line() {
        DeviceSim sim({u"--mode"_s, u"reset-after"_s, u"--bytes"_s, u"2000"_s});
        QVERIFY(sim.started());
        WorkerLog log;
        auto worker = start_worker(sim.port(), log);
        QVERIFY(finished(*worker));
        QTest::qWait(50);
        // Wine sometimes hands a reset to a reading program as an orderly close, where Windows
        // and Linux always report the reset.
        const QString reset = u"\n[Connection reset by peer]\n"_s;
        const QString closed = u"\n[Connection closed by remote host]\n"_s;
        const QString end =
            test_platform::running_under_wine() && log.output.endsWith(closed) ? closed : reset;
        QVERIFY2(log.output.endsWith(end), qPrintable(log.output.right(80)));
        QCOMPARE(log.output.size() - end.size(), 2000);
    }

    // A command written after the device reset the connection, while its last output still
    // waits to be read: the write's error takes the reset with it and the read then meets the
    // end of the stream. It still ends as a reset.
    void reset_found_by_a_command_ends_as_reset() {
        if (test_platform::running_under_wine())
            QSKIP("Wine hands a reset to a reading program as an orderly close at times");
        // More than the worker reads ahead while the window is behind, so some stays unread.
        constexpr int bytes = TelnetThread::max_handed_over + 100000;
        // The reset comes a while after the last byte, so that it finds the worker holding also
        // where the worker reads slower than the device writes (under a sanitizer, say).
        DeviceSim sim({u"--mode"_s, u"reset-after"_s, u"--bytes"_s, QString::number(bytes),
                       u"--reset-delay-ms"_s, u"1000"_s});
        QVERIFY(sim.started());
        TelnetThread worker(u"127.0.0.1"_s, sim.port());
        QStringList statuses;
        QString output;
        qsizetype unshown = 0;
        bool holding = true; // the window is behind: the worker hands over nothing more
        connect(
            &worker, &TelnetThread::connection_status, this,
            [&](bool up, const QString& message) { statuses << QString::number(up) + message; });
        connect(&worker, &TelnetThread::output_received, this,
                [&](const QString& text) { output += text; });
        QList<velqor::WorkerEvent> events;
        connect(&worker, &TelnetThread::event_occurred, this,
                [&](const velqor::WorkerEvent& event) { events << event; });
        connect(&worker, &TelnetThread::output_chunk, this, [&](const velqor::OutputChunk& chunk) {
            if (holding)
                unshown += chunk.text.size();
            else
                worker.output_shown(chunk.text.size());
        });
        worker.start();
        QVERIFY(wait_until([&] { return !output.isEmpty(); }));
        QVERIFY(wait_until([&] { return worker.read_ahead() >= TelnetThread::max_read_ahead; }));
        QVERIFY(events.isEmpty());
        QTest::qWait(2000); // the device has sent the rest and reset the connection
        QVERIFY(!worker.send_command(u"printf"_s));
        holding = false;
        worker.output_shown(unshown);
        QVERIFY(wait_until([&] { return output.contains(u"[Error sending command: "_s); }));
        QVERIFY(wait_until([&] { return worker.isFinished(); }));
        QTest::qWait(50);
        QVERIFY2(output.endsWith(u"\n[Connection reset by peer]\n"_s),
                 qPrintable(output.right(80)));
        QCOMPARE(statuses.last(), u"0Disconnected"_s);
        // The same as typed events, in order: the command not sent, then the reset.
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].kind, velqor::WorkerEvent::Kind::send_failed);
        QVERIFY(!events[0].detail.isEmpty());
        QCOMPARE(events[0].pane_line(),
                 u"\n[Error sending command: "_s + events[0].detail + u"]\n"_s);
        QCOMPARE(events[1].kind, velqor::WorkerEvent::Kind::connection_ended);
        QCOMPARE(events[1].end, velqor::ConnectionEnd::reset);
        QCOMPARE(events[1].reason(), u"Connection reset by peer"_s);
    }

    // While the window is behind, the worker goes on reading into a read-ahead of its own, up
    // to its bound, and then stops: the rest waits in the TCP buffers. Once the window has
    // caught up, all it holds comes as one chunk.
    void read_ahead_stops_at_its_bound() {
        DeviceSim sim({u"--mode"_s, u"flood"_s, u"--bytes"_s, QString::number(8 * 1024 * 1024)});
        QVERIFY(sim.started());
        TelnetThread worker(u"127.0.0.1"_s, sim.port());
        QStringList chunks; // handed over, none reported shown until the end
        QObject receiver;   // takes the chunks; with it go those still queued at the end
        connect(&worker, &TelnetThread::output_chunk, &receiver,
                [&](const velqor::OutputChunk& chunk) { chunks << chunk.text; });
        worker.start();
        // This thread takes in no events: the first chunk stays unshown.
        const QDeadlineTimer deadline(20000);
        while (worker.read_ahead() < TelnetThread::max_read_ahead && !deadline.hasExpired())
            QThread::msleep(5);
        QVERIFY2(worker.read_ahead() >= TelnetThread::max_read_ahead,
                 qPrintable(QString::number(worker.read_ahead())));
        QThread::msleep(500); // room to read on, if it would
        const qsizetype held = worker.read_ahead();
        QCOMPARE_LE(held, TelnetThread::max_handed_over);
        QThread::msleep(300);
        QCOMPARE(worker.read_ahead(), held);

        QVERIFY(wait_until([&] { return !chunks.isEmpty(); }));
        QCOMPARE(chunks.size(), 1);
        worker.output_shown(chunks[0].size());
        QVERIFY(wait_until([&] { return chunks.size() >= 2; }));
        QCOMPARE(chunks[1].size(), held);
        worker.disconnect();
        QVERIFY(finished(worker));
    }

    void send_command_writes_crlf_and_echoes() {
        DeviceSim sim({u"--mode"_s, u"silence"_s});
        WorkerLog log;
        auto worker = start_worker(sim.port(), log);
        QVERIFY(wait_until([&] { return log.statuses.size() == 2; }));
        QVERIFY(worker->send_command(u"printf"_s));
        QVERIFY(wait_until([&] { return !log.output.isEmpty(); }));
        QCOMPARE(log.output, u"printf\n"_s);
        QVERIFY(sim.wait_received("printf\r\n"));
        QCOMPARE(sim.received(), QByteArray("printf\r\n"));
        worker->disconnect();
        QVERIFY(finished(*worker));
        QVERIFY(!worker->send_command(u"printf"_s)); // nothing after the end
        QCOMPARE(log.output, u"printf\n"_s);
    }

    // The echo of a command follows the device's output that the worker read before the
    // command was written, even while that output still waits to be shown.
    void echo_follows_the_output_read_before_it() {
        DeviceSim sim({u"--mode"_s, u"normal"_s, u"--interval-ms"_s, u"3600000"_s});
        QVERIFY(sim.started());
        WorkerLog log;
        auto worker = start_worker(sim.port(), log);
        // The banner is read and emitted, but this thread takes in no events meanwhile.
        const QDeadlineTimer deadline(10000);
        while (worker->unshown_output() == 0 && !deadline.hasExpired())
            QThread::msleep(5);
        const qsizetype waiting = worker->unshown_output();
        QVERIFY(waiting > 0);
        QVERIFY(log.output.isEmpty());
        QVERIFY(worker->send_command(u"help"_s));
        QVERIFY(wait_until([&] { return log.text.contains(u"help\n"_s); }));
        QCOMPARE(log.text.indexOf(u"help\n"_s), waiting);
        QVERIFY2(log.output.startsWith(u"\r\n\x1b[32m==== Velqor"_s), qPrintable(log.output));
        worker->disconnect();
        QVERIFY(finished(*worker));
    }

    // A stop cancels the pending connect: the thread ends long before the attempt's time-out,
    // and the stop is no failure (no "Connection error", so no box in the window).
    void stop_while_connecting_ends_the_attempt_at_once() {
        StalledListener stalled;
        if (!stalled.ready())
            QSKIP("this kernel accepted every connection; cannot stall a connect here");
        WorkerLog log;
        auto worker = start_worker(stalled.port(), log, std::chrono::seconds(30));
        QVERIFY(wait_until([&] { return log.statuses.size() == 1; }));
        QVERIFY(!worker->send_command(u"printf"_s)); // still connecting: nothing sent or shown
        QCOMPARE(log.outputs, 0);
        QElapsedTimer clock;
        clock.start();
        worker->disconnect();
        QCOMPARE(log.statuses.last(), u"0:Disconnected"_s); // reported at once, on this thread
        QVERIFY(worker->wait(QDeadlineTimer(15000)));
        QVERIFY2(clock.elapsed() < 15000, "the stop waited for the connect time-out");
        QTest::qWait(50);
        const QStringList expected = {u"1:Connecting to 127.0.0.1:"_s +
                                          QString::number(stalled.port()) + u"..."_s,
                                      u"0:Disconnected"_s, u"0:Disconnected"_s};
        QCOMPARE(log.statuses, expected);
        QCOMPARE(log.outputs, 0);
    }

    // A host-name lookup that hangs (a name server that never answers): a stop ends the run at
    // once all the same, so the window's Disconnect and closing never wait for the lookup.
    void stop_during_a_hanging_lookup_ends_at_once() {
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        TelnetThread worker(u"device.example"_s);
        worker.set_resolver([released](const std::string&) {
            released.wait_for(std::chrono::seconds(30));
            return std::vector<std::string>{"127.0.0.1"};
        });
        QStringList statuses;
        connect(&worker, &TelnetThread::connection_status, this,
                [&](bool connected, const QString& message) {
                    statuses << QString::number(connected) + u':' + message;
                });
        worker.start();
        QVERIFY(wait_until([&] { return statuses.size() == 1; }));
        QTest::qWait(100); // into the lookup
        QElapsedTimer clock;
        clock.start();
        worker.disconnect();
        QVERIFY(worker.wait(QDeadlineTimer(15000)));
        QVERIFY2(clock.elapsed() < 5000, "the stop waited for the lookup");
        QTest::qWait(50);
        QCOMPARE(statuses, QStringList({u"1:Connecting to device.example:60077..."_s,
                                        u"0:Disconnected"_s, u"0:Disconnected"_s}));
        release->set_value();
    }

    // A lookup that never answers counts against the connect time-out: the attempt fails as a
    // time-out would, "Connecting…" lasts no longer than that, and the lookup, left running past
    // the worker's end, finishes without touching what the worker owned.
    void hanging_lookup_fails_at_the_connect_time_out() {
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        QStringList statuses;
        {
            TelnetThread worker(u"device.example"_s);
            worker.set_timeout(std::chrono::milliseconds(300));
            worker.set_resolver([released, release](const std::string&) {
                released.wait_for(std::chrono::seconds(30));
                return std::vector<std::string>{"127.0.0.1"};
            });
            connect(&worker, &TelnetThread::connection_status, this,
                    [&](bool connected, const QString& message) {
                        statuses << QString::number(connected) + u':' + message;
                    });
            QElapsedTimer clock;
            clock.start();
            worker.start();
            QVERIFY(worker.wait(QDeadlineTimer(15000)));
            QVERIFY2(clock.elapsed() < 5000, "the attempt waited for the lookup");
            QTest::qWait(50);
        }
        QCOMPARE(statuses.size(), 3);
        QCOMPARE(statuses[0], u"1:Connecting to device.example:60077..."_s);
        QVERIFY2(statuses[1].startsWith(u"0:Connection error: "_s), qPrintable(statuses[1]));
        QCOMPARE(statuses[2], u"0:Disconnected"_s);
        // The worker is gone; the lookup ends now. Its thread holds the last other copy of the
        // resolver, and so of the promise, until it has ended.
        release->set_value();
        QVERIFY(wait_until([&] { return release.use_count() == 1; }));
    }

    // What the device sends arrives as the pane shows it, however the device's writes cut it:
    // a character or a colour sequence split between two TCP segments is completed by the next
    // read (the colour in effect carries into the next chunk), bytes that are not UTF-8 are
    // dropped, and Telnet commands never show. `replies` is all the worker sends back; `reads`
    // the least number of chunks the device's segments arrive in (0: no chunk at all).
    void device_stream_arrives_as_shown_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<int>("reads");
        // DO ECHO, DONT SGA, WILL NAWS, WONT TTYPE: the two requests to turn an option on are
        // refused, the two to keep one off need no answer.
        QTest::newRow("options only: a refusal for each request, no output")
            << u"options-only"_s << QString() << QByteArray("\xff\xfc\x01\xff\xfe\x1f") << 0;
        QTest::newRow("characters split across reads")
            << u"split-utf8"_s << u"<>caf\u00e9 ok\r\nsmile \U0001F600 ok\r\n"_s << QByteArray()
            << 3;
        QTest::newRow("colour sequence split across reads")
            << u"split-colour"_s << u"<>a <32>green<> b\r\n<31>red still red<>\r\nEND\r\n"_s
            << QByteArray() << 3;
        QTest::newRow("invalid UTF-8 dropped")
            << u"invalid-utf8"_s << u"<>END\r\n"_s << QByteArray() << 1;
        // Byte 255 on its own is not UTF-8, so it is dropped; the subnegotiation never shows.
        QTest::newRow("byte 255 and a subnegotiation")
            << u"iac-data"_s << u"<>ab\r\nbefore after\r\n"_s << QByteArray() << 1;
    }

    void device_stream_arrives_as_shown() {
        QFETCH(QString, mode);
        QFETCH(QString, shown);
        QFETCH(QByteArray, replies);
        QFETCH(int, reads);
        DeviceSim sim({u"--mode"_s, mode});
        QVERIFY(sim.started());
        WorkerLog log;
        auto worker = start_worker(sim.port(), log);
        QVERIFY(sim.wait_received(replies));
        wait_until([&] { return render_ansi(log.chunks) == shown; });
        QCOMPARE(render_ansi(log.chunks), shown);
        if (reads == 0)
            QCOMPARE(log.outputs, 0);
        else
            QVERIFY2(log.outputs >= reads, "the device's segments came in fewer reads");
        QCOMPARE(sim.received(), replies);
        worker->disconnect();
        QVERIFY(finished(*worker));
    }
};

QTEST_GUILESS_MAIN(TestTelnetThread)
#include "test_telnet_thread.moc"
