// The Telnet protocol as a pure state machine: bytes from the device in, data bytes and the
// replies to send back out. Refuses every option the device offers (WILL: DONT) or asks for
// (DO: WONT), leaves a DONT or WONT unanswered as the option is off already, and never offers
// one itself; so the exchange ends even with a device that acknowledges every reply (RFC 1143).
// No sockets here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velqor::telnet {

inline constexpr unsigned char IAC = 255;
inline constexpr unsigned char DONT = 254;
inline constexpr unsigned char DO = 253;
inline constexpr unsigned char WONT = 252;
inline constexpr unsigned char WILL = 251;
inline constexpr unsigned char SB = 250;
inline constexpr unsigned char SE = 240;

class Decoder {
public:
    // Decodes `input`, appending data bytes to `data` and option replies to `replies` (three
    // bytes for each DO or WILL, none for a DONT or WONT).
    // A command cut off at the end of `input` is completed by the next call. Subnegotiation
    // content is skipped as it arrives and never buffered, so memory stays constant.
    void feed(std::string_view input, std::string& data, std::string& replies);

    // Back to the initial state (as after construction).
    void reset() { state_ = State::Data; }

private:
    enum class State { Data, Iac, Option, Subnegotiation, SubnegotiationIac };
    State state_ = State::Data;
    unsigned char verb_ = 0; // DO, DONT, WILL or WONT while in State::Option
};

// `bytes` with every byte 255 doubled, as it must go onto the wire.
std::string escape_iac(std::string_view bytes);

} // namespace velqor::telnet
