/*
 * Feeds text with terminal colour sequences to AnsiStream in chunks and checks what comes out,
 * which colour is in effect and how much is held back. pass() returns the text ready to show, led
 * by the colour still in effect; an unfinished sequence at the end waits for the next pass() or
 * for flush(). Each test or table row uses a fresh stream, as colour and held bytes carry over
 * between calls.
 */
#include "core/ansi_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using velqor::AnsiStream;

TEST(AnsiStream, PlainTextPassesUnchanged) {
    AnsiStream s;
    EXPECT_EQ(s.pass("hello\r\n"), "hello\r\n");
    EXPECT_EQ(s.pass(""), "");
    EXPECT_EQ(s.pending(), 0u);
}

TEST(AnsiStream, ColourInEffectLeadsTheNextChunk) {
    AnsiStream s;
    EXPECT_EQ(s.pass("\x1b[32mgreen"), "\x1b[32mgreen");
    EXPECT_EQ(s.colour(), "32");
    EXPECT_EQ(s.pass(" more\x1b[39m"), "\x1b[32m more\x1b[39m"); // 39 changes nothing
    EXPECT_EQ(s.colour(), "32");
    EXPECT_EQ(s.pass("x\x1b[0m"), "\x1b[32mx\x1b[0m");
    EXPECT_EQ(s.colour(), "");
    EXPECT_EQ(s.pass("plain"), "plain");
}

// "00" is no reset although "0" is. 38 and 98 lie just past the ranges 30 to 37 and 90 to 97, and
// a combined "1;31" sets nothing.
TEST(AnsiStream, OnlyZeroResetsAndOnlyTheSixteenCodesColour) {
    struct Case {
        const char* text;
        const char* colour;
    };
    const Case cases[] = {
        {"\x1b[31m", "31"},       {"\x1b[31m\x1b[00m", "31"}, {"\x1b[31m\x1b[0m", ""},
        {"\x1b[97m", "97"},       {"\x1b[38m", ""},           {"\x1b[98m", ""},
        {"\x1b[031m", ""},        {"\x1b[1;31m", ""},         {"\x1b[31M", ""},
        {"\x1b[41m\x1b[1m", ""},  {"\x1b[\xd9\xa3m", ""},     {"\x1b\x1b[36m", "36"},
        {"\x1b[90m\x1b[m", "90"},
    };
    for (const Case& c : cases) {
        AnsiStream s;
        s.pass(c.text);
        // The + 1 skips the leading escape byte, so that a failure message doesn't colour the
        // terminal.
        EXPECT_EQ(s.colour(), c.colour) << c.text + 1;
    }
}

TEST(AnsiStream, IncompleteSequenceAtTheEndIsHeld) {
    for (const std::string tail : {"\x1b", "\x1b[", "\x1b[3", "\x1b[32", "\x1b[\xd9\xa3"}) {
        AnsiStream s;
        EXPECT_EQ(s.pass("a " + tail), "a ") << tail.substr(1);
        EXPECT_EQ(s.pending(), tail.size());
        EXPECT_EQ(s.flush(), tail); // the end of the stream lets it through as text
        EXPECT_EQ(s.pending(), 0u);
    }
    AnsiStream s;
    EXPECT_EQ(s.pass("\x1b[3"), "");
    // The held "\x1b[3" and the new "2m" join into one sequence, which comes out whole.
    EXPECT_EQ(s.pass("2mgreen"), "\x1b[32mgreen");
    EXPECT_EQ(s.colour(), "32");
}

TEST(AnsiStream, WhatCannotBeASequenceIsNotHeld) {
    for (const char* text : {"a\x1b[3x", "a\x1b[m", "a\x1bx", "a\x1b[1;"}) {
        AnsiStream s;
        EXPECT_EQ(s.pass(text), text);
        EXPECT_EQ(s.pending(), 0u);
    }
}

TEST(AnsiStream, HeldTailIsBounded) {
    AnsiStream s;
    // substr(2) drops two digits to make room for the escape byte and '[', so the held text is
    // exactly max_held bytes.
    const std::string digits(AnsiStream::max_held, '1');
    EXPECT_EQ(s.pass("\x1b[" + digits.substr(2)), ""); // exactly the bound: held
    EXPECT_EQ(s.pending(), AnsiStream::max_held);
    EXPECT_EQ(s.pass("1"), "\x1b[" + digits.substr(2) + "1"); // one more: let through as text
    EXPECT_EQ(s.pending(), 0u);
    // After the overflow, further digits are plain text and must not start a new hold.
    for (int i = 0; i < 1000; ++i)
        s.pass("1111111111");
    EXPECT_EQ(s.pending(), 0u);
}

} // namespace
