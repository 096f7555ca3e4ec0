// A Telnet connection over a TCP socket (standalone Asio), with time-outs in the manner of
// Asio's blocking_tcp_client example: a private io_context driven with run_for.
// One thread of control uses it; only wake() and interrupt() may be called from any thread,
// and they reach that thread through the io_context, so the socket is touched by it alone.
#pragma once

#include "core/telnet_protocol.h"

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

// Thrown by read_very_eager once the device has closed its end and all data was returned.
class EndOfStream : public std::runtime_error {
public:
    EndOfStream() : std::runtime_error("telnet connection closed") {}
};

class TelnetConnection {
public:
    // Upper bound of bytes taken from the socket by one read_very_eager call, so a flood
    // arrives as a series of bounded chunks and the rest waits in the kernel (backpressure).
    // It also bounds how long the window is busy with one chunk.
    static constexpr std::size_t max_read_bytes = 64 * 1024;

    // While the device reads nothing, a write tries again after 1, 2, 4 … ms, at most this far
    // apart.
    static constexpr int max_write_pause_ms = 20;

    // Turns a host name into the numeric addresses to try, in order ("192.168.1.50", "::1").
    // Throws (std::system_error) when the name can't be resolved. A host text that already is
    // a numeric address is used as it is.
    using Resolver = std::function<std::vector<std::string>(const std::string& host)>;

    // The platform's resolver, IPv4 and IPv6 alike.
    static std::vector<std::string> system_resolver(const std::string& host);

    explicit TelnetConnection(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                              Resolver resolver = system_resolver);
    ~TelnetConnection();
    TelnetConnection(const TelnetConnection&) = delete;
    TelnetConnection& operator=(const TelnetConnection&) = delete;

    // TCP keep-alive on every connection: a link that has carried nothing for keep_alive_idle is
    // probed every keep_alive_interval, and after keep_alive_probes unanswered probes (or data
    // unacknowledged for as long) reads and writes fail with timed_out. The system's default
    // would wait two hours before the first probe.
    static constexpr std::chrono::seconds keep_alive_idle{5};
    static constexpr std::chrono::seconds keep_alive_interval{1};
    static constexpr int keep_alive_probes = 5;

    // Resolves `host` and tries each address in turn: the lookup and the first attempt share
    // one time-out, each further attempt has one of its own. Throws std::system_error with the
    // last attempt's error if none accepts, timed_out if the lookup outlasts the time-out, or
    // operation_aborted once interrupt() was called, also during the lookup, which runs on a
    // thread of its own that nothing waits for. Urgent data arrives inline; keep-alive is on.
    void open(const std::string& host, std::uint16_t port);

    // Takes in everything that has arrived (up to max_read_bytes) without waiting, answers
    // option commands, and returns the data bytes found (possibly none). Throws EndOfStream
    // when the device has closed its end and no data is left, std::system_error on a socket
    // error or a failed option reply (one met after some data is thrown by the next call, once
    // that data is returned).
    std::string read_very_eager();

    // As read_very_eager, but first waits until something arrives, the device closes its end,
    // or wake() or interrupt() is called (then the result may be empty).
    std::string read_when_ready();

    // Waits until wake() or interrupt() is called; reads nothing.
    void wait_for_wake();

    // Makes the current or next read_when_ready or wait_for_wake return. Any thread; never
    // lost: a wake that comes before the wait ends the wait at once.
    void wake();

    // Any thread: closes the socket on the connection's own thread of control, which ends a
    // pending connect, read or write with operation_aborted, and makes open() give up.
    // The connection stays closed.
    void interrupt();

    // Sends all of `bytes`, doubling every byte 255. Throws std::system_error (timed_out when
    // the time-out passes first, operation_aborted at once after interrupt(), also while the
    // device reads nothing). The connection stays usable after a time-out.
    void write(std::string_view bytes);

    // Closes the socket; safe to call more than once.
    void close();

    bool is_open() const;
    // The socket, for inspection on the connection's thread of control (tests).
    asio::ip::tcp::socket& socket() { return socket_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    // Runs resolver_ on a detached thread and waits for its result, an interrupt or `deadline`
    // (then throws timed_out; the lookup is left to finish on its own).
    std::vector<asio::ip::tcp::endpoint> resolve(const std::string& host, std::uint16_t port,
                                                 std::chrono::steady_clock::time_point deadline);
    void set_keep_alive();
    void write_raw(std::string_view bytes);
    void pause_for(std::chrono::steady_clock::duration duration);
    // Adds to `raw` what has arrived, without waiting, up to max_read_bytes; then delivers it.
    std::string take_in(std::string raw);
    // Decodes `raw`, answers its option commands and returns its data; throws EndOfStream if
    // there is none and the device has closed its end.
    std::string deliver(std::string_view raw);
    // Runs the io_context until `done` or a wake; whether `done` was set.
    bool run_until_woken(const bool& done);
    // One connection attempt, given up at `deadline`; the error it ended with.
    asio::error_code connect_to(const asio::ip::tcp::endpoint& endpoint,
                                std::chrono::steady_clock::time_point deadline);
    // Runs the io_context until a cancelled operation has delivered its handler.
    void finish(const bool& done);

    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::atomic<bool> interrupted_{false};
    bool woken_ = false; // set by the handler wake() posts; read and cleared by the waits
    std::chrono::milliseconds timeout_;
    Resolver resolver_;
    telnet::Decoder decoder_;
    bool eof_ = false;         // the device has closed its end; reported once no data is left
    asio::error_code failure_; // a socket error met after data; reported once that is returned
};

} // namespace velqor
