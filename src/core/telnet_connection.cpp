#include "core/telnet_connection.h"

#ifdef _WIN32
#include <mstcpip.h>
#endif

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace velqor {

namespace {

// One host-name lookup, shared by the connection that waits for it and the thread that runs it.
// The connection may stop waiting (interrupt) and be gone long before the lookup ends.
struct Lookup {
    std::mutex mutex;
    asio::io_context* io = nullptr; // the waiting connection's; cleared once it stops waiting
    std::vector<std::string> addresses;
    std::exception_ptr failure;
    bool done = false; // read and written on the connection's thread only
};

} // namespace

TelnetConnection::TelnetConnection(std::chrono::milliseconds timeout, Resolver resolver)
    : socket_(io_), timeout_(timeout), resolver_(std::move(resolver)) {}

std::vector<std::string> TelnetConnection::system_resolver(const std::string& host) {
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    std::vector<std::string> addresses;
    for (const auto& entry : resolver.resolve(host, "0", asio::ip::tcp::resolver::numeric_service))
        addresses.push_back(entry.endpoint().address().to_string());
    return addresses;
}

TelnetConnection::~TelnetConnection() = default;

void TelnetConnection::open(const std::string& host, std::uint16_t port) {
    asio::error_code ec;
    socket_.close(ec);
    decoder_.reset();
    eof_ = false;
    failure_.clear();

    // The lookup and the first address share one time-out, so an attempt at a host name takes
    // no longer than one at a numeric address; each further address has a time-out of its own.
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    asio::error_code last_error = asio::error::host_not_found;
    bool first = true;
    for (const auto& endpoint : resolve(host, port, deadline)) {
        if (interrupted_)
            throw std::system_error(asio::error::operation_aborted);
        last_error = connect_to(endpoint, std::exchange(first, false)
                                              ? deadline
                                              : std::chrono::steady_clock::now() + timeout_);
        if (!last_error) {
            socket_.set_option(asio::socket_base::out_of_band_inline(true));
            set_keep_alive();
            socket_.non_blocking(true);
            return;
        }
        socket_.close(ec);
    }
    if (interrupted_)
        throw std::system_error(asio::error::operation_aborted);
    throw std::system_error(last_error);
}

// A host name is looked up on a thread of its own, since a resolver call can't be cancelled: a
// stop leaves it to finish alone. (Asio's own asynchronous lookup would not do: its thread is
// joined when the io_context is destroyed, and its cancel waits for the system call too.)
std::vector<asio::ip::tcp::endpoint>
TelnetConnection::resolve(const std::string& host, std::uint16_t port,
                          std::chrono::steady_clock::time_point deadline) {
    asio::error_code not_numeric;
    const auto address = asio::ip::make_address(host, not_numeric);
    if (!not_numeric)
        return {asio::ip::tcp::endpoint(address, port)}; // nothing to look up
    auto lookup = std::make_shared<Lookup>();
    lookup->io = &io_;
    std::thread([lookup, resolver = resolver_, host] {
        std::vector<std::string> addresses;
        std::exception_ptr failure;
        try {
            addresses = resolver(host);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(lookup->mutex);
        lookup->addresses = std::move(addresses);
        lookup->failure = failure;
        if (lookup->io)
            asio::post(*lookup->io, [lookup] { lookup->done = true; });
    }).detach();

    {
        auto guard = asio::make_work_guard(io_);
        io_.restart();
        while (!lookup->done && !interrupted_ && io_.run_one_until(deadline) > 0) {
        }
    }
    // From here the lookup's thread posts nothing more: this connection may be gone by the time
    // it ends, and its result is dropped with the shared record.
    std::lock_guard lock(lookup->mutex);
    lookup->io = nullptr;
    if (interrupted_)
        throw std::system_error(asio::error::operation_aborted);
    if (!lookup->done)
        throw std::system_error(asio::error::timed_out);
    if (lookup->failure)
        std::rethrow_exception(lookup->failure);
    std::vector<asio::ip::tcp::endpoint> endpoints;
    for (const std::string& address : lookup->addresses)
        endpoints.emplace_back(asio::ip::make_address(address), port);
    return endpoints;
}

void TelnetConnection::set_keep_alive() {
    socket_.set_option(asio::socket_base::keep_alive(true));
    const auto idle_ms = std::chrono::milliseconds(keep_alive_idle).count();
    const auto interval_ms = std::chrono::milliseconds(keep_alive_interval).count();
#ifdef _WIN32
    tcp_keepalive values{1, static_cast<u_long>(idle_ms), static_cast<u_long>(interval_ms)};
    DWORD returned = 0;
    if (::WSAIoctl(socket_.native_handle(), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0,
                   &returned, nullptr, nullptr) != 0)
        throw std::system_error(::WSAGetLastError(), asio::error::get_system_category());
    // Windows 10 1709 and later also take the number of probes (TCP_KEEPCNT, which MinGW's
    // headers lack); where it is refused, the system sends its fixed ten, so a dead link
    // takes 15 s to show there.
    constexpr int tcp_keepcnt = 16;
    const DWORD probes = keep_alive_probes;
    ::setsockopt(socket_.native_handle(), IPPROTO_TCP, tcp_keepcnt,
                 reinterpret_cast<const char*>(&probes), sizeof probes);
#else
    using asio::detail::socket_option::integer;
    socket_.set_option(integer<IPPROTO_TCP, TCP_KEEPIDLE>(static_cast<int>(idle_ms / 1000)));
    socket_.set_option(integer<IPPROTO_TCP, TCP_KEEPINTVL>(static_cast<int>(interval_ms / 1000)));
    socket_.set_option(integer<IPPROTO_TCP, TCP_KEEPCNT>(keep_alive_probes));
#ifdef TCP_USER_TIMEOUT
    // Data the device never acknowledges fails the connection as soon as silence does.
    socket_.set_option(integer<IPPROTO_TCP, TCP_USER_TIMEOUT>(
        static_cast<int>(idle_ms + keep_alive_probes * interval_ms)));
#endif
#endif
}

asio::error_code TelnetConnection::connect_to(const asio::ip::tcp::endpoint& endpoint,
                                              std::chrono::steady_clock::time_point deadline) {
    bool done = false;
    asio::error_code result;
    socket_.async_connect(endpoint, [&](const asio::error_code& ec) {
        result = ec;
        done = true;
    });
    io_.restart();
    io_.run_until(deadline);
    if (done)
        return result;
    asio::error_code ignored;
    socket_.close(ignored);
    finish(done);
    return asio::error::timed_out;
}

void TelnetConnection::finish(const bool& done) {
    io_.restart();
    while (!done)
        io_.run_one();
}

std::string TelnetConnection::read_very_eager() {
    if (failure_)
        throw std::system_error(std::exchange(failure_, {}));
    if (eof_)
        throw EndOfStream();
    return take_in({});
}

// Waits for the socket to become readable, then reads what is there without waiting. Like the
// writes, this leaves no read pending in the system: a cancelled overlapped read on Windows is
// not reliably completed (under Wine now and then never), and waiting for it would hang the
// connection's thread. Asio's wait for readiness is its own, and a cancel always ends it.
std::string TelnetConnection::read_when_ready() {
    if (failure_ || eof_)
        return read_very_eager(); // reports what ended the stream
    bool done = false;
    asio::error_code result;
    socket_.async_wait(asio::ip::tcp::socket::wait_read, [&](const asio::error_code& ec) {
        result = ec;
        done = true;
    });
    if (!run_until_woken(done)) {
        asio::error_code ignored;
        socket_.cancel(ignored);
        finish(done);
        return {}; // woken or interrupted
    }
    if (result == asio::error::operation_aborted)
        return {};
    if (result)
        throw std::system_error(result);
    return take_in({});
}

void TelnetConnection::wait_for_wake() {
    const bool never = false;
    run_until_woken(never);
}

void TelnetConnection::wake() {
    asio::post(io_, [this] { woken_ = true; });
}

void TelnetConnection::interrupt() {
    interrupted_ = true;
    asio::post(io_, [this] {
        asio::error_code ignored;
        socket_.close(ignored);
        woken_ = true;
    });
}

bool TelnetConnection::run_until_woken(const bool& done) {
    // The guard keeps run_one waiting while nothing else is pending, until a wake is posted.
    auto guard = asio::make_work_guard(io_);
    io_.restart();
    while (!done && !woken_)
        io_.run_one();
    woken_ = false;
    return done;
}

std::string TelnetConnection::take_in(std::string raw) {
    std::array<char, 16 * 1024> buffer;
    while (raw.size() < max_read_bytes) {
        const std::size_t want = std::min(buffer.size(), max_read_bytes - raw.size());
        asio::error_code ec;
        const std::size_t n = socket_.read_some(asio::buffer(buffer.data(), want), ec);
        raw.append(buffer.data(), n);
        if (ec == asio::error::would_block || ec == asio::error::try_again)
            break;
        if (ec == asio::error::eof) {
            eof_ = true;
            break;
        }
        if (ec) {
            // What came before the failure is still the device's output: hand it out first.
            if (raw.empty())
                throw std::system_error(ec);
            failure_ = ec;
            break;
        }
    }
    return deliver(raw);
}

std::string TelnetConnection::deliver(std::string_view raw) {
    std::string data;
    std::string replies;
    decoder_.feed(raw, data, replies);
    // No reply goes into a connection that already failed. A reply that fails is reported like
    // a failed read: after the data that came with the request.
    if (!replies.empty() && !failure_) {
        try {
            write_raw(replies);
        } catch (const std::system_error& e) {
            if (!eof_) // a device that closed its end may refuse the reply: the close counts
                failure_ = e.code();
        }
    }
    if (data.empty()) {
        if (failure_)
            throw std::system_error(std::exchange(failure_, {}));
        if (eof_)
            throw EndOfStream();
    }
    return data;
}

void TelnetConnection::write(std::string_view bytes) {
    write_raw(telnet::escape_iac(bytes));
}

// Writes without leaving an operation pending in the system: the socket is non-blocking, and
// while its send buffer is full the connection's thread waits on a short timer of its own and
// tries again. A pending overlapped send on Windows is not reliably ended by closing or
// cancelling the socket (under Wine it never completes), and waiting for it would hang a stop;
// a timer is always cancelled. While the device reads, this costs nothing; while it doesn't,
// one try every few milliseconds until the time-out.
void TelnetConnection::write_raw(std::string_view bytes) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    auto pause = 1ms;
    while (!bytes.empty()) {
        if (interrupted_)
            throw std::system_error(asio::error::operation_aborted);
        asio::error_code ec;
        const std::size_t n = socket_.write_some(asio::buffer(bytes.data(), bytes.size()), ec);
        bytes.remove_prefix(std::min(n, bytes.size()));
        if (!ec) {
            pause = 1ms;
            continue;
        }
        if (ec != asio::error::would_block && ec != asio::error::try_again)
            throw std::system_error(ec);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            throw std::system_error(asio::error::timed_out);
        pause_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(max_write_pause_ms));
    }
}

// Waits for `duration` on the io_context, so a posted wake or interrupt runs meanwhile; an
// interrupt ends the wait at once.
void TelnetConnection::pause_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(io_, duration);
    bool done = false;
    timer.async_wait([&](const asio::error_code&) { done = true; });
    io_.restart();
    while (!done && !interrupted_)
        io_.run_one();
    if (!done) {
        timer.cancel();
        finish(done);
    }
}

void TelnetConnection::close() {
    if (!socket_.is_open())
        return;
    asio::error_code ec;
    socket_.close(ec);
    if (ec)
        throw std::system_error(ec);
}

bool TelnetConnection::is_open() const {
    return socket_.is_open();
}

} // namespace velqor
