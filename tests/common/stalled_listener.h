// A loopback listener that never accepts and whose accept queue is full, so a new connection
// attempt to it gets no answer and hangs until the client's own time-out. Qt-free: the core
// tests use it as well as the Qt tests and the bench.
#pragma once

#include <cstdint>
#include <vector>

class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    std::uint16_t port() const { return port_; }
    // False where the system answers connects to a full queue (accepts or refuses them): a
    // test that needs a hanging connect is skipped then.
    bool ready() const { return ready_; }

private:
    std::intptr_t listener_ = -1; // native sockets: int descriptors, or Winsock's SOCKET handles
    std::vector<std::intptr_t> fillers_;
    std::uint16_t port_ = 0;
    bool ready_ = false;
};
