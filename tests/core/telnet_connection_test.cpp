// TelnetConnection against a peer on the loopback interface. The peer's socket lives in the
// test's own io_context and is driven from the test thread, so every wait has a bound.
#include "core/connection_failure.h"
#include "core/telnet_connection.h"
#include "stalled_listener.h"
#include "test_platform.h"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using test_platform::on_windows;
using velqor::EndOfStream;
using velqor::TelnetConnection;

// Upper bound of any single wait in these tests; reached only when something is broken.
constexpr auto wait_bound = 10s;

// Runs `io` until `done` is set or the bound passes; whether `done` was set.
bool run_until(asio::io_context& io, const bool& done) {
    io.restart();
    const auto deadline = std::chrono::steady_clock::now() + wait_bound;
    while (!done && std::chrono::steady_clock::now() < deadline)
        io.run_one_for(100ms);
    return done;
}

// The thrown exception's error code, or a default one if `call` did not throw it.
std::error_code system_error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::system_error& e) {
        return e.code();
    }
    return {};
}

class TelnetConnectionTest : public ::testing::Test {
protected:
    void connect(std::chrono::milliseconds timeout = 5s) {
        connection = std::make_unique<TelnetConnection>(timeout);
        connection->open("127.0.0.1", listener.local_endpoint().port());
        bool done = false;
        listener.async_accept(peer, [&](const asio::error_code& ec) {
            ASSERT_FALSE(ec) << ec.message();
            done = true;
        });
        ASSERT_TRUE(run_until(io, done)) << "the peer never saw the connection";
    }

    void send(std::string_view bytes) { asio::write(peer, asio::buffer(bytes)); }

    // Exactly `count` bytes as the peer receives them (fewer if the bound passes).
    std::string peer_receive(std::size_t count) {
        std::string bytes(count, '\0');
        bool done = false;
        std::size_t got = 0;
        asio::async_read(peer, asio::buffer(bytes), [&](const asio::error_code&, std::size_t n) {
            got = n;
            done = true;
        });
        if (!run_until(io, done)) {
            peer.cancel();
            run_until(io, done);
        }
        bytes.resize(got);
        return bytes;
    }

    // Polls the connection until `enough` holds for the data gathered (or the bound passes).
    std::string read_until(const std::function<bool(const std::string&)>& enough) {
        std::string data;
        const auto deadline = std::chrono::steady_clock::now() + wait_bound;
        while (!enough(data) && std::chrono::steady_clock::now() < deadline) {
            data += connection->read_very_eager();
            std::this_thread::sleep_for(2ms);
        }
        return data;
    }

    // Polls the connection until it throws; the data gathered before that.
    std::string read_until_failure(std::exception_ptr& failure) {
        std::string data;
        const auto deadline = std::chrono::steady_clock::now() + wait_bound;
        while (!failure && std::chrono::steady_clock::now() < deadline) {
            try {
                data += connection->read_very_eager();
            } catch (...) {
                failure = std::current_exception();
            }
            std::this_thread::sleep_for(2ms);
        }
        return data;
    }

    asio::io_context io;
    tcp::acceptor listener{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    tcp::socket peer{io};
    std::unique_ptr<TelnetConnection> connection;
};

TEST(TelnetConnection, StartsClosed) {
    TelnetConnection unopened;
    EXPECT_FALSE(unopened.is_open());
    EXPECT_EQ(unopened.timeout(), 10s);
}

TEST_F(TelnetConnectionTest, RefusedPortThrowsConnectionRefused) {
    // A bound port nobody listens on refuses connections and stays reserved for the test.
    tcp::acceptor bound(io);
    bound.open(tcp::v4());
    bound.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    TelnetConnection conn(5s);
    const auto ec = system_error_of([&] { conn.open("127.0.0.1", bound.local_endpoint().port()); });
    EXPECT_EQ(ec, asio::error::connection_refused) << ec.message();
    EXPECT_EQ(velqor::windows_error_number(ec), on_windows(10061));
    EXPECT_FALSE(conn.is_open());
}

TEST_F(TelnetConnectionTest, UnresolvableHostThrows) {
    TelnetConnection conn(5s);
    const auto ec = system_error_of([&] { conn.open("no-such-host.invalid", 60077); });
    EXPECT_TRUE(ec) << "no error for an unresolvable host";
    EXPECT_FALSE(conn.is_open());
}

// Host names go through the connection's resolver: its addresses are tried in turn, its
// failure is the attempt's.
TEST_F(TelnetConnectionTest, LookupGivesTheAddressesToTry) {
    TelnetConnection conn(5s, [](const std::string& host) {
        EXPECT_EQ(host, "device.example");
        return std::vector<std::string>{"127.0.0.1"};
    });
    conn.open("device.example", listener.local_endpoint().port());
    EXPECT_TRUE(conn.is_open());

    TelnetConnection unknown(5s, [](const std::string&) -> std::vector<std::string> {
        throw std::system_error(asio::error::host_not_found);
    });
    EXPECT_EQ(system_error_of([&] { unknown.open("device.example", 60077); }),
              asio::error::host_not_found);
    EXPECT_FALSE(unknown.is_open());
}

// A lookup that hangs (a name server that never answers) doesn't hold up a stop: interrupt()
// ends open() at once, and the lookup is left to finish on its own.
TEST(TelnetConnection, InterruptEndsAHangingLookupAtOnce) {
    struct Gate {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> entered{false};
    };
    const auto gate = std::make_shared<Gate>();
    TelnetConnection conn(5s, [gate](const std::string&) {
        gate->entered = true;
        gate->released.wait_for(wait_bound);
        return std::vector<std::string>{"127.0.0.1"};
    });
    std::thread stopper([&] {
        const auto deadline = std::chrono::steady_clock::now() + wait_bound;
        while (!gate->entered && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);
        conn.interrupt();
    });
    const auto begin = std::chrono::steady_clock::now();
    const auto ec = system_error_of([&] { conn.open("device.example", 60077); });
    const auto took = std::chrono::steady_clock::now() - begin;
    stopper.join();
    EXPECT_TRUE(gate->entered);
    EXPECT_EQ(ec, asio::error::operation_aborted) << ec.message();
    EXPECT_LT(took, wait_bound / 2) << "open() waited for the lookup";
    EXPECT_FALSE(conn.is_open());
    gate->release.set_value();
}

// The lookup counts against the attempt's time-out: a lookup that never ends fails the attempt
// once the time-out has passed, and one that took most of it leaves the first address only the
// rest. A lookup still running when the connection is gone finishes without touching it.
TEST(TelnetConnection, LookupCountsAgainstTheConnectTimeOut) {
    struct Gate {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
    };
    const auto gate = std::make_shared<Gate>();
    {
        TelnetConnection conn(300ms, [gate](const std::string&) {
            gate->released.wait_for(wait_bound);
            return std::vector<std::string>{"127.0.0.1"};
        });
        const auto begin = std::chrono::steady_clock::now();
        const auto ec = system_error_of([&] { conn.open("device.example", 60077); });
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(ec, asio::error::timed_out) << ec.message();
        EXPECT_LT(took, wait_bound / 2) << "open() waited for the lookup";
        EXPECT_FALSE(conn.is_open());
    }
    // The connection is destroyed; the lookup ends now and drops its result. Its thread holds the
    // last other copy of the resolver, and so of the gate, until it has ended.
    gate->release.set_value();
    const auto deadline = std::chrono::steady_clock::now() + wait_bound;
    while (gate.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(gate.use_count(), 1) << "the lookup's thread did not end";

    const StalledListener stalled;
    if (!stalled.ready())
        GTEST_SKIP() << "this system does not leave connects to a full backlog unanswered";
    TelnetConnection slow(1000ms, [](const std::string&) {
        std::this_thread::sleep_for(800ms);
        return std::vector<std::string>{"127.0.0.1"};
    });
    const auto begin = std::chrono::steady_clock::now();
    const auto ec = system_error_of([&] { slow.open("device.example", stalled.port()); });
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(ec, asio::error::timed_out) << ec.message();
    // 1 s in all, not 0.8 s of lookup and another 1 s of connecting.
    EXPECT_LT(took, 1500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                            << " ms";
}

TEST_F(TelnetConnectionTest, ConnectsOverIpv6) {
    asio::error_code ec;
    tcp::acceptor listener6(io);
    listener6.open(tcp::v6(), ec);
    if (!ec)
        listener6.bind(tcp::endpoint(asio::ip::make_address("::1"), 0), ec);
    if (!ec)
        listener6.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        GTEST_SKIP() << "no IPv6 loopback here: " << ec.message();
    TelnetConnection conn(5s);
    conn.open("::1", listener6.local_endpoint().port());
    EXPECT_TRUE(conn.is_open());
    EXPECT_TRUE(conn.socket().remote_endpoint().address().is_v6());
}

TEST_F(TelnetConnectionTest, IdleReadReturnsNothing) {
    connect();
    EXPECT_EQ(connection->read_very_eager(), "");
    EXPECT_TRUE(connection->is_open());
}

TEST_F(TelnetConnectionTest, DataThenPeerCloseGivesAllDataThenEndOfStream) {
    connect();
    const std::string sent = "line one\r\nline \xFF\xFFtwo\r\n$ ";
    send(sent);
    peer.close();

    std::exception_ptr failure;
    const std::string data = read_until_failure(failure);
    EXPECT_EQ(data, "line one\r\nline \xFFtwo\r\n$ ");
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), EndOfStream);
    const velqor::FailureReport report = velqor::classify_read_failure(failure);
    EXPECT_EQ(report.level, velqor::log::Level::Info);
    EXPECT_EQ(report.log_message, "Connection closed by remote host");
    EXPECT_THROW(connection->read_very_eager(), EndOfStream) << "the end is reported again";
}

TEST_F(TelnetConnectionTest, AnswersOptionsWithoutShowingThem) {
    connect();
    send("\xFF\xFD\x18\xFF\xFB\x01\xFF\xFA\x18\x01\xFF\xF0$ ");
    EXPECT_EQ(read_until([](const std::string& d) { return d.size() >= 2; }), "$ ");
    connection->write("x");
    // The two refusals and then the written byte: no offer or other byte in between.
    EXPECT_EQ(peer_receive(7), "\xFF\xFC\x18\xFF\xFE\x01x");
}

TEST_F(TelnetConnectionTest, WriteSendsExactlyTheBytesWithIacDoubled) {
    connect();
    struct Case {
        std::string written;
        std::string on_wire;
    };
    const std::vector<Case> cases = {
        {"printf\r\n", "printf\r\n"},
        {"a\xFF"
         "b\r\n",
         "a\xFF\xFF"
         "b\r\n"},
    };
    for (const auto& c : cases) {
        connection->write(c.written);
        EXPECT_EQ(peer_receive(c.on_wire.size()), c.on_wire);
    }
}

TEST_F(TelnetConnectionTest, PeerResetSurfacesAsConnectionReset) {
    connect();
    peer.set_option(asio::socket_base::linger(true, 0));
    peer.close();

    std::exception_ptr failure;
    EXPECT_EQ(read_until_failure(failure), "");
    ASSERT_TRUE(failure);
    if (test_platform::running_under_wine()) {
        // Wine sometimes hands a reset to a reading program as an orderly close (the read gives
        // no bytes) where Windows gives WSAECONNRESET; writing still meets the reset under Wine.
        try {
            std::rethrow_exception(failure);
        } catch (const EndOfStream&) {
            return;
        } catch (...) {
        }
    }
    const auto ec = system_error_of([&] { std::rethrow_exception(failure); });
    EXPECT_EQ(ec, asio::error::connection_reset) << ec.message();
    const velqor::FailureReport report = velqor::classify_read_failure(failure);
    EXPECT_EQ(report.log_message, "OSError: " + velqor::error_text(ec) +
                                      ", winerror: " + test_platform::winerror_word(10054));
    EXPECT_EQ(report.pane_text(), "\n[Connection reset by peer]\n");
}

TEST_F(TelnetConnectionTest, WriteAfterPeerResetThrowsConnectionReset) {
    connect();
    peer.set_option(asio::socket_base::linger(true, 0));
    peer.close();

    // The first write may go out before the reset has arrived.
    std::error_code ec;
    const auto deadline = std::chrono::steady_clock::now() + wait_bound;
    while (!ec && std::chrono::steady_clock::now() < deadline) {
        ec = system_error_of([&] { connection->write("x"); });
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(ec, asio::error::connection_reset) << ec.message();
    EXPECT_EQ(velqor::windows_error_number(ec), on_windows(10054));
    const auto report =
        velqor::classify_read_failure(std::make_exception_ptr(std::system_error(ec)));
    EXPECT_EQ(report.pane_text(), "\n[Connection reset by peer]\n");
}

TEST_F(TelnetConnectionTest, DataBeforeAResetIsReturnedFirst) {
#ifdef _WIN32
    GTEST_SKIP() << "Winsock discards data still unread when a reset arrives";
#endif
    connect();
    send("last words\r\n");
    peer.set_option(asio::socket_base::linger(true, 0));
    peer.close();

    std::exception_ptr failure;
    EXPECT_EQ(read_until_failure(failure), "last words\r\n");
    ASSERT_TRUE(failure);
    const auto ec = system_error_of([&] { std::rethrow_exception(failure); });
    EXPECT_EQ(ec, asio::error::connection_reset) << ec.message();
}

// The device's last data asks for an option and the device then resets the connection: the
// reply can't go out, but the data read with the request comes first, and the failure reported
// is the reset, not the failed reply.
TEST_F(TelnetConnectionTest, DataWithAnOptionRequestBeforeAResetIsReturnedFirst) {
#ifdef _WIN32
    GTEST_SKIP() << "Winsock discards data still unread when a reset arrives";
#endif
    connect();
    send("last words\r\n\xff\xfd\x01"); // IAC DO ECHO
    peer.set_option(asio::socket_base::linger(true, 0));
    peer.close();
    std::this_thread::sleep_for(200ms); // both the data and the reset arrive before the read

    std::exception_ptr failure;
    EXPECT_EQ(read_until_failure(failure), "last words\r\n");
    ASSERT_TRUE(failure);
    const auto ec = system_error_of([&] { std::rethrow_exception(failure); });
    EXPECT_EQ(ec, asio::error::connection_reset) << ec.message();
    EXPECT_EQ(velqor::classify_read_failure(failure).pane_text(), "\n[Connection reset by peer]\n");
}

TEST_F(TelnetConnectionTest, ReadsAFloodInBoundedChunks) {
    connect();
    std::string sent(1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>('a' + i % 26);
    asio::async_write(peer, asio::buffer(sent),
                      [&](const asio::error_code&, std::size_t) { peer.close(); });

    std::string data;
    bool ended = false;
    io.restart();
    const auto deadline = std::chrono::steady_clock::now() + wait_bound;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        io.poll(); // lets the peer go on writing
        try {
            const std::string chunk = connection->read_very_eager();
            ASSERT_LE(chunk.size(), TelnetConnection::max_read_bytes);
            data += chunk;
        } catch (const EndOfStream&) {
            ended = true;
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(data == sent) << "got " << data.size() << " of " << sent.size() << " bytes";
}

TEST_F(TelnetConnectionTest, CloseReleasesTheSocketAndMayBeRepeated) {
    connect();
    connection->close();
    EXPECT_FALSE(connection->is_open());
    EXPECT_NO_THROW(connection->close());

    asio::error_code ec;
    char byte;
    asio::read(peer, asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof) << "the peer sees the connection end";
}

TEST_F(TelnetConnectionTest, WriteTimesOutWhenPeerNeverReadsAndStaysOpen) {
    connect(300ms);
    const std::string chunk(256 * 1024, 'w');
    std::error_code ec;
    for (int i = 0; i < 1000 && !ec; ++i)
        ec = system_error_of([&] { connection->write(chunk); });
    EXPECT_EQ(ec, asio::error::timed_out) << ec.message();
    EXPECT_TRUE(connection->is_open());
    EXPECT_EQ(connection->read_very_eager(), "") << "the connection is still usable";
}

// A stop while the device reads nothing ends the blocked write at once, on every system (a
// pending overlapped send on Windows was never ended by closing the socket: the stop hung).
// The write runs on a thread of its own; if it never ends, the program ends here rather than
// hang on joining it.
TEST_F(TelnetConnectionTest, InterruptEndsABlockedWriteAtOnce) {
    connect(20s);
    struct Writer {
        std::atomic<bool> blocked{false};
        std::promise<std::error_code> ended;
    };
    auto writer = std::make_shared<Writer>();
    auto ended = writer->ended.get_future();
    TelnetConnection* telnet = connection.get();
    std::thread([writer, telnet] {
        const std::string chunk(64 * 1024, 'w');
        std::error_code ec;
        for (int i = 0; i < 100000 && !ec; ++i) {
            const auto begin = std::chrono::steady_clock::now();
            ec = system_error_of([&] { telnet->write(chunk); });
            if (std::chrono::steady_clock::now() - begin > 200ms)
                writer->blocked = true; // a write that took this long waited for the device
        }
        writer->ended.set_value(ec);
    }).detach();
    // Until a write is waiting for the device (one that already took 200 ms and goes on).
    const auto deadline = std::chrono::steady_clock::now() + wait_bound;
    while (!writer->blocked && ended.wait_for(10ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_NE(ended.wait_for(0s), std::future_status::ready) << "a write ended on its own";
    std::this_thread::sleep_for(300ms); // well inside the next blocked write
    const auto stop = std::chrono::steady_clock::now();
    connection->interrupt();
    if (ended.wait_for(wait_bound) != std::future_status::ready) {
        ADD_FAILURE() << "the blocked write never ended after interrupt()";
        std::fflush(nullptr);
        std::_Exit(1); // the writer thread still uses the connection: nothing can be cleaned up
    }
    const auto took = std::chrono::steady_clock::now() - stop;
    EXPECT_LT(took, 200ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                           << " ms";
    EXPECT_EQ(ended.get(), asio::error::operation_aborted);
}

TEST_F(TelnetConnectionTest, ConnectTimesOutWhenNobodyAnswers) {
    const StalledListener stalled;
    if (!stalled.ready())
        GTEST_SKIP() << "this system does not leave connects to a full backlog unanswered";
    TelnetConnection attempt(300ms);
    const std::error_code ec = system_error_of([&] { attempt.open("127.0.0.1", stalled.port()); });
    EXPECT_EQ(ec, asio::error::timed_out) << ec.message();
    EXPECT_EQ(velqor::windows_error_number(ec), on_windows(10060));
    EXPECT_FALSE(attempt.is_open());
}

// The waiting read: it returns what arrives as soon as it arrives, and another thread can end
// the wait at once (a wake leaves the connection usable, an interrupt closes it).
TEST_F(TelnetConnectionTest, ReadWhenReadyReturnsDataAsItArrives) {
    connect();
    std::thread device([&] {
        std::this_thread::sleep_for(100ms);
        send("late line\r\n");
    });
    const auto begin = std::chrono::steady_clock::now();
    std::string data;
    while (data.empty() && std::chrono::steady_clock::now() - begin < wait_bound)
        data = connection->read_when_ready();
    device.join();
    EXPECT_EQ(data, "late line\r\n");
}

TEST_F(TelnetConnectionTest, ReadWhenReadyReportsTheEndOfTheStream) {
    connect();
    send("last");
    peer.shutdown(tcp::socket::shutdown_send);
    std::string data;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        try {
            data += connection->read_when_ready();
        } catch (const EndOfStream&) {
            ended = true;
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(data, "last");
}

TEST_F(TelnetConnectionTest, WakeFromAnotherThreadEndsTheWaitAndIsNeverLost) {
    connect();
    connection->wake(); // before the wait: the wait must still end
    EXPECT_EQ(connection->read_when_ready(), "");
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        connection->wake();
    });
    EXPECT_EQ(connection->read_when_ready(), "");
    waker.join();
    connection->wake();
    connection->wait_for_wake();
    send("still usable");
    std::string data;
    for (int i = 0; i < 100 && data.empty(); ++i)
        data = connection->read_when_ready();
    EXPECT_EQ(data, "still usable");
}

TEST_F(TelnetConnectionTest, InterruptClosesTheConnectionUnderAWait) {
    connect();
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        connection->interrupt();
    });
    connection->wait_for_wake();
    stopper.join();
    EXPECT_FALSE(connection->is_open());
    asio::error_code ec;
    char byte;
    asio::read(peer, asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof) << "the peer sees the connection end";
}

TEST_F(TelnetConnectionTest, InterruptEndsAPendingConnectAtOnce) {
    const StalledListener stalled;
    if (!stalled.ready())
        GTEST_SKIP() << "this system does not leave connects to a full backlog unanswered";
    const auto port = stalled.port();
    TelnetConnection hanging(30s);
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        hanging.interrupt();
    });
    const auto begin = std::chrono::steady_clock::now();
    const std::error_code ec = system_error_of([&] { hanging.open("127.0.0.1", port); });
    const auto took = std::chrono::steady_clock::now() - begin;
    stopper.join();
    EXPECT_EQ(ec, asio::error::operation_aborted) << ec.message();
    EXPECT_LT(took, 15s) << "the connect ran into its time-out";
    EXPECT_FALSE(hanging.is_open());
    // Interrupted for good: a later open gives up at once.
    EXPECT_EQ(system_error_of([&] { hanging.open("127.0.0.1", port); }),
              asio::error::operation_aborted);
}

TEST_F(TelnetConnectionTest, OpenPutsUrgentDataInline) {
    connect();
    asio::socket_base::out_of_band_inline inline_option;
    connection->socket().get_option(inline_option);
    EXPECT_TRUE(inline_option.value());
}

// Keep-alive with short timers, so a device that vanished without a word is noticed in seconds
// (the netns test of the window shows it happen).
TEST_F(TelnetConnectionTest, OpenTurnsOnKeepAliveWithShortTimers) {
    connect();
    asio::socket_base::keep_alive keep_alive;
    connection->socket().get_option(keep_alive);
    EXPECT_TRUE(keep_alive.value());
#ifndef _WIN32 // Windows can set the timers but not read them back
    using asio::detail::socket_option::integer;
    integer<IPPROTO_TCP, TCP_KEEPIDLE> idle;
    integer<IPPROTO_TCP, TCP_KEEPINTVL> interval;
    integer<IPPROTO_TCP, TCP_KEEPCNT> probes;
    connection->socket().get_option(idle);
    connection->socket().get_option(interval);
    connection->socket().get_option(probes);
    EXPECT_EQ(idle.value(), 5);
    EXPECT_EQ(interval.value(), 1);
    EXPECT_EQ(probes.value(), 5);
#endif
}

} // namespace
