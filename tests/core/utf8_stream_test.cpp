/*
 * Checks that decoding UTF-8 in pieces gives the same text as decoding it whole. One table of
 * inputs, expected output and held byte counts drives both the whole and the split tests, each run
 * on a fresh stream because held bytes carry over between calls. Two further tests cover
 * completing and discarding a held character.
 */
#include "core/utf8_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velqor::Utf8Stream;

// Output is what Python's bytes.decode('utf-8', 'ignore') gives for the complete input; an
// incomplete character at the end is held back instead.
struct Utf8Case {
    const char* name;
    std::string input;
    std::string output;
    // Bytes still held after the input: 2 for "ab\xE2\x82", but 0 for "\xE0\x9F", since E0 needs a
    // second byte from A0 to BF and no later byte could complete it.
    std::size_t pending;
};

const std::vector<Utf8Case>& utf8_cases() {
    // Some literals are split before a letter such as b or c because a hex escape takes in every
    // hex digit that follows.
    static const std::vector<Utf8Case> cases = {
        {"ascii", "abc\r\n", "abc\r\n", 0},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 0},
        {"highest code points", "\xED\x9F\xBF\xF4\x8F\xBF\xBF", "\xED\x9F\xBF\xF4\x8F\xBF\xBF", 0},
        {"invalid lead bytes",
         "a\xC0\xC1\xF5\xFF"
         "b",
         "ab", 0},
        {"stray continuation bytes",
         "a\x80\xBF"
         "b",
         "ab", 0},
        {"overlong three bytes",
         "\xE0\x80\xAF"
         "c",
         "c", 0},
        {"overlong four bytes",
         "\xF0\x8F\xBF\xBF"
         "c",
         "c", 0},
        {"surrogate", "\xED\xA0\x80x", "x", 0},
        {"above U+10FFFF",
         "\xF4\x90\x80\x80"
         "c",
         "c", 0},
        {"lead then ascii",
         "\xE2\x82"
         "A\xC3(",
         "A(", 0},
        {"lead then new lead", "\xE2\x82\xE2\x82\xAC", "\xE2\x82\xAC", 0},
        {"four bytes broken by ascii", "\xF0\x9F\x98!", "!", 0},
        {"truncated at end", "ab\xE2\x82", "ab", 2},
        {"truncated four bytes at end", "\xF0\x9F\x98", "", 3},
        {"lone lead at end", "z\xC3", "z", 1},
        {"invalid second byte at end", "\xE0\x9F", "", 0},
    };
    return cases;
}

TEST(Utf8Stream, DecodesAllAtOnce) {
    for (const auto& c : utf8_cases()) {
        SCOPED_TRACE(c.name);
        Utf8Stream stream;
        EXPECT_EQ(stream.decode(c.input), c.output);
        EXPECT_EQ(stream.pending(), c.pending);
    }
}

TEST(Utf8Stream, SplitAnywhereEqualsAllAtOnce) {
    for (const auto& c : utf8_cases()) {
        SCOPED_TRACE(c.name);
        // Both ends are included, so one piece is empty at cut 0 and at the full size; an empty
        // piece must not disturb held bytes.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            Utf8Stream stream;
            std::string out = stream.decode(c.input.substr(0, cut));
            out += stream.decode(c.input.substr(cut));
            EXPECT_EQ(out, c.output);
            EXPECT_EQ(stream.pending(), c.pending);
        }
        Utf8Stream stream;
        std::string out;
        for (const char ch : c.input)
            out += stream.decode(std::string(1, ch));
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(stream.pending(), c.pending);
    }
}

TEST(Utf8Stream, CompletesAHeldCharacterLater) {
    Utf8Stream stream;
    EXPECT_EQ(stream.decode("x\xF0\x9F"), "x");
    EXPECT_EQ(stream.pending(), 2u);
    EXPECT_EQ(stream.decode("\x98\x80y"), "\xF0\x9F\x98\x80y");
    EXPECT_EQ(stream.pending(), 0u);
}

TEST(Utf8Stream, ResetDropsTheHeldBytes) {
    Utf8Stream stream;
    stream.decode("\xE2\x82");
    stream.reset();
    EXPECT_EQ(stream.pending(), 0u);
    // Had E2 82 survived the reset, AC would complete a euro sign; alone it is a stray
    // continuation byte and is dropped.
    EXPECT_EQ(stream.decode("\xAC"
                            "a"),
              "a");
}

} // namespace
