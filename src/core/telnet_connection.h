// A Telnet connection over a TCP socket (standalone Asio), with time-outs in the manner of
// Asio's blocking_tcp_client example: a private io_context driven with run_for.
// Not thread-safe: the owner serialises every call.
#pragma once

#include "core/telnet_protocol.h"

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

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

    explicit TelnetConnection(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~TelnetConnection();
    TelnetConnection(const TelnetConnection&) = delete;
    TelnetConnection& operator=(const TelnetConnection&) = delete;

    // Resolves `host` (IPv4 and IPv6) and tries each address in turn, each attempt bounded by
    // the time-out; throws std::system_error with the last attempt's error if none accepts.
    void open(const std::string& host, std::uint16_t port);

    // Takes in everything that has arrived (up to max_read_bytes) without waiting, answers
    // option commands, and returns the data bytes found (possibly none). Throws EndOfStream
    // when the device has closed its end and no data is left, std::system_error on a socket
    // error (one met after some data is thrown by the next call, once that data is returned).
    std::string read_very_eager();

    // Sends all of `bytes`, doubling every byte 255. Throws std::system_error (timed_out when
    // the time-out passes first). The connection stays usable after a time-out.
    void write(std::string_view bytes);

    // Closes the socket; safe to call more than once.
    void close();

    bool is_open() const;
    asio::ip::tcp::socket& socket() { return socket_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    void write_raw(std::string_view bytes);
    // One connection attempt, bounded by the time-out; the error it ended with.
    asio::error_code connect_to(const asio::ip::tcp::endpoint& endpoint);
    // Runs the io_context for at most the time-out; whether `done` was set meanwhile.
    bool run_until(const bool& done);
    // Runs the io_context until a cancelled operation has delivered its handler.
    void finish(const bool& done);

    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::chrono::milliseconds timeout_;
    telnet::Decoder decoder_;
    bool eof_ = false;         // the device has closed its end; reported once no data is left
    asio::error_code failure_; // a socket error met after data; reported once that is returned
};

} // namespace velqor
