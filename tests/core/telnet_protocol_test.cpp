/*
 * Checks the telnet Decoder and escape_iac on byte strings alone, with no socket. Input goes
 * through feed(), which adds the text left after removing protocol bytes to one string and the
 * answers for the peer to another, and the tests compare both. One table of inputs serves the
 * whole-input and the split-input test, because the Decoder must keep its place in a command
 * between calls. The negotiation tests close the loop: the answers become a simulated device's
 * acknowledgements, which are fed back until the Decoder falls silent.
 */
#include "core/telnet_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using velqor::telnet::Decoder;
using velqor::telnet::DO;
using velqor::telnet::DONT;
using velqor::telnet::IAC;
using velqor::telnet::WILL;
using velqor::telnet::WONT;

// The rows are filled by position, so a change in the order of these members silently swaps
// expectations: data and replies have the same type.
struct DecoderCase {
    const char* name;
    std::string input;
    std::string data;
    std::string replies;
};

// Built at the first call and shared by two tests, so a new row is also tried at each possible cut
// and byte by byte.
const std::vector<DecoderCase>& decoder_cases() {
    // A hex escape takes in every hex digit that follows, so a literal is split where the next
    // character is one: "\x01" "b" is two bytes, while "\x01b" would be a single escape. A row
    // containing NUL needs the s suffix, since a std::string made from a plain literal ends at the
    // first NUL.
    static const std::vector<DecoderCase> cases = {
        {"plain text with CR LF kept", "ls\r\nok\r\n", "ls\r\nok\r\n", ""},
        {"DO answered WONT",
         "a\xFF\xFD\x01"
         "b",
         "ab", "\xFF\xFC\x01"},
        {"DONT not answered: the option is off",
         "a\xFF\xFE\x03"
         "b",
         "ab", ""},
        {"WILL answered DONT", "\xFF\xFB\x18", "", "\xFF\xFE\x18"},
        {"WONT not answered: the option is off", "\xFF\xFC\x1F", "", ""},
        {"repeated requests each refused", "\xFF\xFD\x01\xFF\xFD\x01\xFF\xFB\x01", "",
         "\xFF\xFC\x01\xFF\xFC\x01\xFF\xFE\x01"},
        {"only the requests among all four verbs answered",
         "\xFF\xFE\x01\xFF\xFD\x01\xFF\xFC\x01\xFF\xFB\x01", "", "\xFF\xFC\x01\xFF\xFE\x01"},
        {"option byte 255 answered", "\xFF\xFD\xFF", "", "\xFF\xFC\xFF"},
        {"IAC IAC is one data byte 255", "x\xFF\xFFy", "x\xFFy", ""},
        {"subnegotiation removed",
         "a\xFF\xFA\x18\x01\xFF\xF0"
         "b",
         "ab", ""},
        {"IAC IAC inside subnegotiation is content",
         "a\xFF\xFA\x18\xFF\xFF\xF0z\xFF\xF0"
         "b",
         "ab", ""},
        {"stray command inside subnegotiation skipped",
         "a\xFF\xFA\x18\xFF\xF1q\xFF\xF0"
         "b",
         "ab", ""},
        {"options inside subnegotiation not answered", "\xFF\xFA\xFF\xFD\x01\xFF\xF0", "", ""},
        {"NOP GA DM AYT BRK EL removed",
         "a\xFF\xF1"
         "b\xFF\xF9"
         "c\xFF\xF2\xFF\xF6\xFF\xF3\xFF\xF8"
         "d",
         "abcd", ""},
        {"lone SE removed",
         "a\xFF\xF0"
         "b",
         "ab", ""},
        {"NUL and DC1 dropped",
         "a\0b\x11"
         "c"s,
         "abc", ""},
        {"other control bytes kept", "\x07\x08\t\x1B[0m\x13\x7F", "\x07\x08\t\x1B[0m\x13\x7F", ""},
        {"high bytes kept", "\xC3\xA9\xFE\x80", "\xC3\xA9\xFE\x80", ""},
    };
    return cases;
}

struct Decoded {
    std::string data;
    std::string replies;
};

// One decoder takes all the pieces and the output strings are not cleared between them, so the
// result must equal that of feeding the joined input once.
Decoded decode_pieces(const std::vector<std::string>& pieces) {
    Decoder decoder;
    Decoded out;
    for (const auto& piece : pieces)
        decoder.feed(piece, out.data, out.replies);
    return out;
}

TEST(TelnetDecoder, DecodesEachKindOfInput) {
    for (const auto& c : decoder_cases()) {
        SCOPED_TRACE(c.name);
        const Decoded out = decode_pieces({c.input});
        EXPECT_EQ(out.data, c.data);
        EXPECT_EQ(out.replies, c.replies);
    }
}

TEST(TelnetDecoder, CarriesStateAcrossPieces) {
    for (const auto& c : decoder_cases()) {
        SCOPED_TRACE(c.name);
        // The cut runs from 0 to the full size, so the first or last piece is also tried empty.
        // For the three bytes FF FB 18, cut 1 leaves a lone IAC pending and cut 2 leaves IAC WILL
        // without its option.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const Decoded out = decode_pieces({c.input.substr(0, cut), c.input.substr(cut)});
            EXPECT_EQ(out.data, c.data);
            EXPECT_EQ(out.replies, c.replies);
        }
        // A single cut splits one command at one place; single bytes split every command at all
        // its places in the same run.
        std::vector<std::string> bytes;
        for (const char ch : c.input)
            bytes.emplace_back(1, ch);
        const Decoded out = decode_pieces(bytes);
        EXPECT_EQ(out.data, c.data);
        EXPECT_EQ(out.replies, c.replies);
    }
}

// A device that acknowledges every option reply: our WONT with DONT, our DONT with WONT (and
// a WILL or DO, which we never send, with DO or WILL). Its answers to `replies`.
std::string acknowledgements(std::string_view replies) {
    std::string out;
    // Steps over whole three-byte replies, so an option byte of 255 is never taken for an IAC. FF
    // FC 01 gives FF FE 01; an incomplete reply at the end is ignored.
    for (std::size_t i = 0; i + 2 < replies.size(); i += 3) {
        // Through unsigned char the byte 0xFC compares as 252, not as -4 where char is signed.
        const auto verb = static_cast<unsigned char>(replies[i + 1]);
        const unsigned char ack = verb == WONT   ? DONT
                                  : verb == DONT ? WONT
                                  : verb == WILL ? DO
                                                 : WILL;
        out += static_cast<char>(IAC);
        out += static_cast<char>(ack);
        out += replies[i + 2];
    }
    return out;
}

// Runs the exchange with the acknowledging device from its `opening` on; returns everything we
// sent, or nothing when it had not ended after `max_rounds` rounds.
std::optional<std::string> exchange_with_acknowledging_device(std::string_view opening,
                                                              int max_rounds = 100) {
    Decoder decoder;
    std::string data;
    std::string sent;
    std::string from_device(opening);
    // With the opening FF FD 01, the first round sends FF FC 01 and the device acknowledges with
    // FF FE 01; the second round brings no reply and ends the exchange. The silent round counts
    // too, so one refusal needs two rounds.
    for (int round = 0; round < max_rounds; ++round) {
        std::string replies;
        decoder.feed(from_device, data, replies);
        if (replies.empty())
            return sent;
        sent += replies;
        from_device = acknowledgements(replies);
    }
    // Kept apart from an empty string, which is the right result for an opening of only DONT or
    // WONT.
    return std::nullopt;
}

// Each request is refused at most once and the device's acknowledgement ends the exchange.
TEST(TelnetNegotiation, EndsWithADeviceThatAcknowledgesEveryReply) {
    struct Case {
        const char* name;
        std::string opening;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"DO ECHO refused once", "\xFF\xFD\x01", "\xFF\xFC\x01"},
        {"WILL NAWS refused once", "\xFF\xFB\x1F", "\xFF\xFE\x1F"},
        {"DONT SGA not answered", "\xFF\xFE\x03", ""},
        {"WONT TTYPE not answered", "\xFF\xFC\x18", ""},
        {"a console's opening offers", "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F",
         "\xFF\xFE\x01\xFF\xFE\x03\xFF\xFC\x1F"},
        {"a request and its withdrawal", "\xFF\xFD\x18\xFF\xFE\x18", "\xFF\xFC\x18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> sent = exchange_with_acknowledging_device(c.opening);
        // Must be an ASSERT, as the next line dereferences the optional.
        ASSERT_TRUE(sent) << "still negotiating after 100 rounds";
        EXPECT_EQ(*sent, c.sent);
    }
}

// Every verb for every option code at once: one refusal for each DO and WILL (three bytes),
// then silence.
TEST(TelnetNegotiation, EveryOptionEndsAfterOneRefusal) {
    std::string opening;
    std::string refusals;
    for (int option = 0; option < 256; ++option) {
        for (const unsigned char verb : {DO, DONT, WILL, WONT}) {
            // Appending a braced list of chars keeps option 0 as a real NUL byte. The opening
            // grows to 256 * 4 * 3 = 3072 bytes and the refusals to 256 * 2 * 3 = 1536, in the
            // order of the requests: WONT before DONT for each option.
            opening += {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
            if (verb == DO || verb == WILL)
                refusals += {static_cast<char>(IAC), static_cast<char>(verb == DO ? WONT : DONT),
                             static_cast<char>(option)};
        }
    }
    const std::optional<std::string> sent = exchange_with_acknowledging_device(opening);
    ASSERT_TRUE(sent) << "still negotiating after 100 rounds";
    EXPECT_EQ(*sent, refusals);
}

TEST(TelnetDecoder, SkipsEndlessSubnegotiationThenResumes) {
    Decoder decoder;
    std::string data;
    std::string replies;
    decoder.feed("\xFF\xFA\x18", data, replies);
    std::string piece(64 * 1024, 'x');
    piece[100] = '\xFF'; // IAC IAC inside: content, not the end
    piece[101] = '\xFF';
    piece[200] = '\xFF'; // IAC DO: skipped, not answered
    piece[201] = '\xFD';
    // 10 MiB in 64 KiB pieces makes 160 calls, all inside the one subnegotiation opened above.
    for (std::size_t fed = 0; fed < 10 * 1024 * 1024; fed += piece.size())
        decoder.feed(piece, data, replies);
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(replies.empty());

    // Each piece ends in 'x', so this IAC starts a new command and, with SE, closes the
    // subnegotiation. The literal is split because the 'a' of "after" is a hex digit.
    decoder.feed("\xFF\xF0"
                 "after",
                 data, replies);
    EXPECT_EQ(data, "after");
    EXPECT_TRUE(replies.empty());
}

TEST(TelnetDecoder, ResetForgetsAPartialCommand) {
    Decoder decoder;
    std::string data;
    std::string replies;
    decoder.feed("\xFF\xFA", data, replies);
    // Without the reset, "ok" would be swallowed as content of the subnegotiation that IAC SB
    // opened.
    decoder.reset();
    decoder.feed("ok", data, replies);
    EXPECT_EQ(data, "ok");
}

TEST(TelnetEscape, DoublesEvery255) {
    struct Case {
        std::string input;
        std::string escaped;
    };
    // Only byte 255 changes: the row with two of them grows from five bytes to seven, and 0xFE
    // stays single. NUL and DC1 pass through here, although the Decoder drops them from incoming
    // data.
    const std::vector<Case> cases = {
        {"", ""},
        {"printf\r\n", "printf\r\n"},
        {"\xFF", "\xFF\xFF"},
        {"a\xFF\xFF"
         "b\xFE",
         "a\xFF\xFF\xFF\xFF"
         "b\xFE"},
        {"\0\x11"s, "\0\x11"s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(velqor::telnet::escape_iac(c.input), c.escaped);
}

} // namespace
