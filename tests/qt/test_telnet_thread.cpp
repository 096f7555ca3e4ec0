// The connection worker against the device simulator over loopback TCP.
#include "connection/telnet_thread.h"
#include "support.h"
#include "test_platform.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include <memory>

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

    void device_closing_ends_with_closed_line_after_all_data() {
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

    void send_command_writes_crlf_and_echoes() {
        DeviceSim sim({u"--mode"_s, u"silence"_s});
        WorkerLog log;
        auto worker = start_worker(sim.port(), log);
        QVERIFY(wait_until([&] { return log.statuses.size() == 2; }));
        QVERIFY(worker->send_command(u"printf"_s));
        QCOMPARE(log.output, u"printf\n"_s); // the echo arrives at once
        QVERIFY(sim.wait_received("printf\r\n"));
        QCOMPARE(sim.received(), QByteArray("printf\r\n"));
        worker->disconnect();
        QVERIFY(finished(*worker));
        QVERIFY(!worker->send_command(u"printf"_s)); // nothing after the end
        QCOMPARE(log.output, u"printf\n"_s);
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

    void options_only_device_gets_a_refusal_for_each_and_no_output() {
        DeviceSim sim({u"--mode"_s, u"options-only"_s});
        WorkerLog log;
        auto worker = start_worker(sim.port(), log);
        const QByteArray replies("\xff\xfc\x01\xff\xfc\x03\xff\xfe\x1f\xff\xfe\x18");
        QVERIFY(sim.wait_received(replies));
        QCOMPARE(sim.received(), replies);
        QCOMPARE(log.outputs, 0);
        worker->disconnect();
        QVERIFY(finished(*worker));
    }

    void character_split_across_reads_is_kept() {
        DeviceSim sim({u"--mode"_s, u"split-utf8"_s});
        WorkerLog log;
        auto worker = start_worker(sim.port(), log);
        QVERIFY(wait_until([&] { return log.output.contains(u"caf\u00e9 ok"_s); }));
        worker->disconnect();
        QVERIFY(finished(*worker));
    }

    // The device's output is one stream: a colour sequence cut between two TCP segments is
    // completed by the next read, and the colour in effect carries into the next chunk.
    void colour_sequence_cut_across_reads_is_kept() {
        DeviceSim sim({u"--mode"_s, u"split-colour"_s});
        WorkerLog log;
        auto worker = start_worker(sim.port(), log);
        QVERIFY(wait_until([&] { return log.output.contains(u"END"_s); }));
        QVERIFY2(log.outputs >= 3, "the device's three segments came in fewer reads");
        QCOMPARE(render_ansi(log.chunks), u"<>a <32>green<> b\r\n<31>red still red<>\r\nEND\r\n"_s);
        worker->disconnect();
        QVERIFY(finished(*worker));
    }

    void invalid_utf8_is_dropped() {
        DeviceSim sim({u"--mode"_s, u"invalid-utf8"_s});
        WorkerLog log;
        auto worker = start_worker(sim.port(), log);
        QVERIFY(wait_until([&] { return log.output.contains(u"END"_s); }));
        QCOMPARE(log.output, u"END\r\n"_s);
        worker->disconnect();
        QVERIFY(finished(*worker));
    }

    void data_with_byte_255_and_subnegotiation() {
        DeviceSim sim({u"--mode"_s, u"iac-data"_s});
        WorkerLog log;
        auto worker = start_worker(sim.port(), log);
        QVERIFY(wait_until([&] { return log.output.contains(u"\r\n"_s); }));
        // Byte 255 on its own is not UTF-8, so it is dropped; the subnegotiation never shows.
        QVERIFY2(log.output.startsWith(u"ab"_s), qPrintable(log.output));
        worker->disconnect();
        QVERIFY(finished(*worker));
    }
};

QTEST_GUILESS_MAIN(TestTelnetThread)
#include "test_telnet_thread.moc"
