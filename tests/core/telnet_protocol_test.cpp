#include "core/telnet_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using velqor::telnet::Decoder;

struct DecoderCase {
    const char* name;
    std::string input;
    std::string data;
    std::string replies;
};

const std::vector<DecoderCase>& decoder_cases() {
    static const std::vector<DecoderCase> cases = {
        {"plain text with CR LF kept", "ls\r\nok\r\n", "ls\r\nok\r\n", ""},
        {"DO answered WONT",
         "a\xFF\xFD\x01"
         "b",
         "ab", "\xFF\xFC\x01"},
        {"DONT answered WONT", "\xFF\xFE\x03", "", "\xFF\xFC\x03"},
        {"WILL answered DONT", "\xFF\xFB\x18", "", "\xFF\xFE\x18"},
        {"WONT answered DONT", "\xFF\xFC\x1F", "", "\xFF\xFE\x1F"},
        {"repeated commands each answered", "\xFF\xFD\x01\xFF\xFD\x01\xFF\xFB\x01", "",
         "\xFF\xFC\x01\xFF\xFC\x01\xFF\xFE\x01"},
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
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const Decoded out = decode_pieces({c.input.substr(0, cut), c.input.substr(cut)});
            EXPECT_EQ(out.data, c.data);
            EXPECT_EQ(out.replies, c.replies);
        }
        std::vector<std::string> bytes;
        for (const char ch : c.input)
            bytes.emplace_back(1, ch);
        const Decoded out = decode_pieces(bytes);
        EXPECT_EQ(out.data, c.data);
        EXPECT_EQ(out.replies, c.replies);
    }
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
    for (std::size_t fed = 0; fed < 10 * 1024 * 1024; fed += piece.size())
        decoder.feed(piece, data, replies);
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(replies.empty());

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
    decoder.reset();
    decoder.feed("ok", data, replies);
    EXPECT_EQ(data, "ok");
}

TEST(TelnetEscape, DoublesEvery255) {
    struct Case {
        std::string input;
        std::string escaped;
    };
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
