/*
 * Fills the queue of a loopback listening socket with connections until one more gets no answer.
 * The constructor does all the work in order: socket, bind, listen, read back the port, then up to
 * 16 filler connects. The platform block on top gives Winsock and POSIX sockets the same few
 * helpers. All sockets stay open until the destructor, since the fillers are what keep the queue
 * full.
 */
#include "stalled_listener.h"

#ifdef _WIN32
#include <winsock2.h>
using native_socket = SOCKET;
constexpr native_socket no_socket = INVALID_SOCKET;
using socklen_t = int;
using poll_entry = WSAPOLLFD;
namespace {
void set_non_blocking(native_socket s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}
int poll_sockets(poll_entry* fds, ULONG count, int timeout_ms) {
    return ::WSAPoll(fds, count, timeout_ms);
}
void close_socket(native_socket s) {
    ::closesocket(s);
}
} // namespace
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using native_socket = int;
constexpr native_socket no_socket = -1;
using poll_entry = pollfd;
namespace {
void set_non_blocking(native_socket s) {
    ::fcntl(s, F_SETFL, O_NONBLOCK);
}
int poll_sockets(poll_entry* fds, nfds_t count, int timeout_ms) {
    return ::poll(fds, count, timeout_ms);
}
void close_socket(native_socket s) {
    ::close(s);
}
} // namespace
#endif

StalledListener::StalledListener() {
#ifdef _WIN32
    WSADATA data; // Winsock counts its users: this one ends in the destructor
    ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
    const native_socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener == no_socket)
        return;
    // Stored before the steps that can fail, so the destructor closes the socket after an early
    // return too; port_ then stays 0 and ready_ false.
    listener_ = static_cast<std::intptr_t>(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address asks for port 0, so the system picks a free port and getsockname writes it back
    // into `address`, which the fillers then connect to.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 0) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    // Connect until an attempt no longer completes: from then on the queue is full.
    for (int i = 0; i < 16 && !ready_; ++i) {
        const native_socket filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (filler == no_socket)
            break;
        // A blocking connect would hang here on the very attempt that finds the queue full.
        set_non_blocking(filler);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        poll_entry waiting{};
        waiting.fd = filler;
        waiting.events = POLLOUT;
        // 0 means 300 ms passed without any event: the attempt is hanging. A completed connect
        // gives a positive count, and the loop tries another.
        if (poll_sockets(&waiting, 1, 300) == 0)
            ready_ = true;
        fillers_.push_back(static_cast<std::intptr_t>(filler));
    }
}

StalledListener::~StalledListener() {
    for (const std::intptr_t filler : fillers_)
        close_socket(static_cast<native_socket>(filler));
    if (listener_ != -1)
        close_socket(static_cast<native_socket>(listener_));
#ifdef _WIN32
    ::WSACleanup();
#endif
}
