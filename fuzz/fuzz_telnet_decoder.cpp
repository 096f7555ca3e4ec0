// Fuzzes telnet::Decoder: the stream cut into arbitrary pieces must decode exactly as the whole
// does, and both must match a simple look-ahead decoder written independently of the state
// machine. Input: byte 0 (low 4 bits) is the number of cuts, the next bytes are the piece
// lengths, the rest is the stream.
#include "core/telnet_protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace velqor::telnet;

struct Decoded {
    std::string data;
    std::string replies;

    friend bool operator==(const Decoded&, const Decoded&) = default;
};

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "telnet decoder mismatch: %s\n", what);
        std::abort();
    }
}

unsigned char at(std::string_view in, std::size_t i) {
    return static_cast<unsigned char>(in[i]);
}

// Index just past the IAC SE that ends a subnegotiation whose content starts at `i`, or the
// end of `in` if it doesn't end there. IAC IAC and IAC followed by anything else are content.
std::size_t end_of_subnegotiation(std::string_view in, std::size_t i) {
    for (; i + 1 < in.size(); ++i) {
        if (at(in, i) == IAC) {
            if (at(in, i + 1) == SE)
                return i + 2;
            ++i;
        }
    }
    return in.size();
}

// The whole stream at once: data is every byte but NUL and DC1, IAC IAC is a 255 data byte,
// each DO gets a WONT and each WILL a DONT while a DONT or WONT gets nothing (every option is
// off), subnegotiations and other commands are dropped, and a command cut off at the end is
// dropped.
Decoded reference_decode(std::string_view in) {
    Decoded out;
    std::size_t i = 0;
    while (i < in.size()) {
        const unsigned char byte = at(in, i);
        if (byte != IAC) {
            if (byte != 0 && byte != 17)
                out.data += in[i];
            ++i;
            continue;
        }
        if (i + 1 == in.size())
            break;
        const unsigned char command = at(in, i + 1);
        if (command == IAC) {
            out.data += in[i];
            i += 2;
        } else if (command == DO || command == DONT || command == WILL || command == WONT) {
            if (i + 2 == in.size())
                break;
            if (command == DO || command == WILL) {
                out.replies += static_cast<char>(IAC);
                out.replies += static_cast<char>(command == DO ? WONT : DONT);
                out.replies += in[i + 2];
            }
            i += 3;
        } else if (command == SB) {
            i = end_of_subnegotiation(in, i + 2);
        } else {
            i += 2;
        }
    }
    return out;
}

Decoded decode_whole(Decoder& decoder, std::string_view stream) {
    Decoded out;
    decoder.feed(stream, out.data, out.replies);
    return out;
}

Decoded decode_in_pieces(Decoder& decoder, std::string_view stream,
                         const std::vector<std::size_t>& lengths) {
    Decoded out;
    for (const std::size_t length : lengths) {
        const std::size_t n = std::min(length, stream.size());
        decoder.feed(stream.substr(0, n), out.data, out.replies);
        stream.remove_prefix(n);
    }
    decoder.feed(stream, out.data, out.replies);
    return out;
}

// What a device that acknowledges every reply sends back: DONT for our WONT, WONT for our DONT.
std::string acknowledgements(std::string_view replies) {
    std::string out;
    for (std::size_t i = 0; i + 2 < replies.size(); i += 3) {
        out += static_cast<char>(IAC);
        out += static_cast<char>(at(replies, i + 1) == WONT ? DONT : WONT);
        out += replies[i + 2];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    std::string_view input(reinterpret_cast<const char*>(bytes), size);
    const std::size_t cuts = std::min<std::size_t>(bytes[0] & 0x0f, size - 1);
    std::vector<std::size_t> lengths;
    for (std::size_t i = 1; i <= cuts; ++i)
        lengths.push_back(bytes[i]);
    const std::string_view stream = input.substr(1 + cuts);

    const Decoded expected = reference_decode(stream);
    Decoder whole;
    check(decode_whole(whole, stream) == expected, "whole stream differs from the reference");
    Decoder pieces;
    check(decode_in_pieces(pieces, stream, lengths) == expected,
          "stream in pieces differs from the reference");
    pieces.reset();
    check(decode_whole(pieces, stream) == expected, "decoder after reset() differs");

    // Negotiation ends: once a command cut off at the end is completed (IAC NOP leaves the
    // decoder between commands or inside a subnegotiation), the device's acknowledgements of
    // every reply draw no further reply.
    Decoded closed = decode_whole(whole, "\xFF\xF1");
    closed.replies = expected.replies + closed.replies;
    Decoded after_acks;
    whole.feed(acknowledgements(closed.replies), after_acks.data, after_acks.replies);
    check(after_acks.replies.empty(), "an acknowledgement was answered");
    return 0;
}
