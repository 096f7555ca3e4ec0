#include "core/telnet_protocol.h"

namespace velqor::telnet {
namespace {

constexpr unsigned char NUL = 0;
constexpr unsigned char DC1 = 17;

bool is_option_verb(unsigned char byte) {
    return byte == DO || byte == DONT || byte == WILL || byte == WONT;
}

// Option negotiation as RFC 1143 describes it (the "Q method"), for a client that enables no
// option on either side and never asks for one: every option stays in the state NO both for us
// and for the device, so no state needs keeping. A DO or WILL asks for a change that we refuse,
// and is answered with WONT or DONT; a DONT or WONT asks for what is already so, and an answer
// would only invite the device to acknowledge it again. Returns the answering verb, or 0 for
// none.
unsigned char answer_to(unsigned char verb) {
    if (verb == DO)
        return WONT;
    if (verb == WILL)
        return DONT;
    return 0;
}

} // namespace

void Decoder::feed(std::string_view input, std::string& data, std::string& replies) {
    for (const char ch : input) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (state_) {
        case State::Data:
            if (byte == IAC)
                state_ = State::Iac;
            else if (byte != NUL && byte != DC1)
                data += ch;
            break;
        case State::Iac:
            if (byte == IAC) {
                data += ch;
                state_ = State::Data;
            } else if (is_option_verb(byte)) {
                verb_ = byte;
                state_ = State::Option;
            } else if (byte == SB) {
                state_ = State::Subnegotiation;
            } else {
                state_ = State::Data; // NOP, GA, DM, AYT and the rest: removed
            }
            break;
        case State::Option:
            if (const unsigned char answer = answer_to(verb_)) {
                replies += static_cast<char>(IAC);
                replies += static_cast<char>(answer);
                replies += ch;
            }
            state_ = State::Data;
            break;
        case State::Subnegotiation:
            if (byte == IAC)
                state_ = State::SubnegotiationIac;
            break;
        case State::SubnegotiationIac:
            // Only IAC SE ends the subnegotiation; IAC IAC is content, and a stray command is
            // skipped with the rest of it.
            state_ = byte == SE ? State::Data : State::Subnegotiation;
            break;
        }
    }
}

std::string escape_iac(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        out += ch;
        if (static_cast<unsigned char>(ch) == IAC)
            out += ch;
    }
    return out;
}

} // namespace velqor::telnet
