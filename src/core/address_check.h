// Whether the text typed in the address field can name a device: an IPv4 or IPv6 address, or a
// host name. The device's debug port is fixed, so a port typed into the field is refused with a
// word saying so, as are brackets around an IPv6 address, a dotted number that is no IPv4 address
// (256.1.1.1) and characters no host name has.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velqor {

// The longest host name the resolver takes (RFC 1035: 253 characters written out).
inline constexpr std::size_t max_host_length = 253;

// Empty when `host` (trimmed, not empty) can be connected to at `port`; otherwise what is
// wrong with it, as one sentence for the user.
std::string address_problem(std::string_view host, std::uint16_t port);

} // namespace velqor
