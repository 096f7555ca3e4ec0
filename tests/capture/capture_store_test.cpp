// The capture store at its edges: lines of boundary lengths and characters, bytes that are no
// UTF-8, floods of colour changes and a very long line, the oldest lines dropped without
// copying, and a cleared capture freed on another thread.
#include "capture/capture_store.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace velqor::capture {
namespace {

const std::string replacement = "\xEF\xBF\xBD";

// Lines whose lengths sit at the edges of the line records' coding (a length with its LF takes
// one byte up to 127, two up to 16383) and of blocks, and characters of every UTF-8 length.
struct BoundaryLine {
    const char* name;
    std::string text;
    bool ascii;
};

std::vector<BoundaryLine> boundary_lines() {
    return {
        {"empty", "", true},
        {"126 bytes", std::string(126, 'a'), true},
        {"127 bytes", std::string(127, 'a'), true},
        {"128 bytes", std::string(128, 'b'), true},
        {"16382 bytes", std::string(16382, 'c'), true},
        {"16383 bytes", std::string(16383, 'c'), true},
        {"16384 bytes", std::string(16384, 'd'), true},
        {"1 MB", std::string(1 << 20, 'e'), true},
        {"CJK", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x97\xA5\xE5\xBF\x97", false},
        {"ZWJ emoji", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB done", false},
        {"combining marks", "e\xCC\x81\xCC\xA3 a\xCC\x8A", false},
        {"tab", "key\tvalue\t", true},
        {"NULs", std::string("a\0b\0", 4), true},
    };
}

TEST(CaptureStore, BoundaryLinesKeepTheirTextAndRecords) {
    for (const std::size_t block_size : {std::size_t(16), std::size_t(4096)}) {
        CaptureStore store(block_size);
        const std::vector<BoundaryLine> lines = boundary_lines();
        std::int64_t time = 1'700'000'000'000;
        std::vector<std::size_t> cuts;
        for (const BoundaryLine& line : lines) {
            // Each line in two pieces, cut between two characters near its middle, the first in
            // colour 5, the second in colour 3.
            const std::string whole = line.text + "\n";
            std::size_t cut = line.text.size() / 2;
            while (cut > 0 && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80)
                --cut;
            cuts.push_back(cut);
            const PieceColour first_colour{0, 5};
            const PieceColour second_colour{0, 3};
            const LineArrival arrival{0, time};
            store.append(std::string_view(whole).substr(0, cut), {&first_colour, 1}, {&arrival, 1});
            store.append(std::string_view(whole).substr(cut), {&second_colour, 1});
            time += 70'000; // a gap that takes three bytes to code
        }
        ASSERT_EQ(store.line_count(), lines.size());
        std::string scratch;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const BoundaryLine& line = lines[i];
            SCOPED_TRACE(std::string(line.name) + ", blocks of " + std::to_string(block_size));
            EXPECT_EQ(store.length(i), line.text.size());
            EXPECT_EQ(store.text(i), line.text);
            EXPECT_EQ(store.text_view(i, scratch), line.text);
            EXPECT_EQ(store.ascii(i), line.ascii);
            EXPECT_FALSE(store.hidden(i));
            EXPECT_EQ(store.arrived_ms(i), 1'700'000'000'000 + std::int64_t(i) * 70'000);
            const std::vector<ColourRun> expected =
                cuts[i] == 0 ? std::vector<ColourRun>{{0, 3}}
                             : std::vector<ColourRun>{{0, 5}, {cuts[i], 3}};
            EXPECT_EQ(store.runs(i), expected);
        }
        EXPECT_FALSE(store.last_line_open());
    }
}

TEST(CaptureStore, WholeCharactersInPiecesStayAsSent) {
    // The caller's decoder hands over whole characters: nothing is replaced, however the lines
    // are cut.
    CaptureStore store(16);
    const std::string text = "\xE4\xB8\xAD\xE6\x96\x87\n\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92"
                             "\xBB\ne\xCC\x81\n";
    const std::size_t cuts[] = {0, 3, 6, 7, 11, 14, 18, 19, 20, 22, text.size()};
    for (std::size_t k = 0; k + 1 < std::size(cuts); ++k)
        store.append(std::string_view(text).substr(cuts[k], cuts[k + 1] - cuts[k]));
    ASSERT_EQ(store.line_count(), 3u);
    EXPECT_EQ(store.text(0), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(store.text(1), "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB");
    EXPECT_EQ(store.text(2), "e\xCC\x81");
}

TEST(CaptureStore, BytesThatAreNoUtf8BecomeReplacementCharacters) {
    struct Case {
        const char* name;
        std::string input;
        std::string stored;
        std::size_t last_unit; // where the stored unit of the input's last byte starts
    };
    const std::vector<Case> cases = {
        {"invalid byte",
         "a\xFF"
         "b",
         "a" + replacement + "b", 4},
        {"stray continuation", "\x80\x80", replacement + replacement, 3},
        {"overlong slash", "\xC0\xAF", replacement + replacement, 3},
        {"surrogate", "\xED\xA0\x80", replacement + replacement + replacement, 6},
        {"above U+10FFFF", "\xF4\x90\x80\x80",
         replacement + replacement + replacement + replacement, 9},
        {"cut at the end", "ok\xE4\xB8", "ok" + replacement, 2},
        {"broken by ASCII",
         "\xE4"
         "A",
         replacement + "A", 3},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStore store(16);
        // A colour from the last byte on moves with the text it marks.
        const PieceColour colour{c.input.size() - 1, 7};
        store.append(c.input + "\n", {&colour, 1});
        ASSERT_EQ(store.line_count(), 1u);
        EXPECT_EQ(store.text(0), c.stored);
        EXPECT_EQ(store.runs(0), (std::vector<ColourRun>{{0, 255}, {c.last_unit, 7}}));
        EXPECT_FALSE(store.ascii(0) && c.stored.find(replacement) != std::string::npos);
    }
}

TEST(CaptureStore, TenMillionColourChangesOnOneLineCostAFewBytesEach) {
    CaptureStore store;
    constexpr std::size_t changes = 10'000'000;
    constexpr std::size_t piece_size = 65536;
    const std::string piece(piece_size, 'x');
    std::vector<PieceColour> colours(piece_size);
    for (std::size_t done = 0; done < changes; done += piece_size) {
        for (std::size_t k = 0; k < piece_size; ++k)
            colours[k] = {k, std::uint8_t((done + k) % 16)};
        store.append(piece, colours);
    }
    const std::size_t total = (changes + piece_size - 1) / piece_size * piece_size;
    ASSERT_EQ(store.line_count(), 1u);
    ASSERT_EQ(store.length(0), total);
    EXPECT_EQ(store.colour_changes(), total);
    // About 5 bytes per change beside the text.
    EXPECT_LT(store.bytes_used() - total, changes * 6);
    const std::vector<ColourRun> part = store.runs(0, 5'000'000, 5'000'004);
    const std::vector<ColourRun> expected{{5'000'000, 5'000'000 % 16},
                                          {5'000'001, 5'000'001 % 16},
                                          {5'000'002, 5'000'002 % 16},
                                          {5'000'003, 5'000'003 % 16}};
    EXPECT_EQ(part, expected);
}

TEST(CaptureStore, AHundredMegabyteLineInPiecesCostsAboutItsText) {
    CaptureStore store;
    constexpr std::size_t piece_size = 64 * 1024;
    constexpr std::size_t total = 100 * 1024 * 1024;
    std::string piece(piece_size, '.');
    for (std::size_t done = 0; done < total; done += piece_size) {
        piece[0] = char('a' + done / piece_size % 26);
        store.append(piece);
    }
    ASSERT_EQ(store.line_count(), 1u);
    ASSERT_TRUE(store.last_line_open());
    ASSERT_EQ(store.length(0), total);
    EXPECT_LT(store.bytes_used(), total + CaptureStore::default_block_size + 64 * 1024);
    // Read back block by block: each piece's first byte where it was put.
    std::size_t at = 0;
    std::size_t wrong = 0;
    store.for_each_piece(0, [&](std::string_view part) {
        for (std::size_t k = 0; k < part.size(); ++k, ++at) {
            const char expected = at % piece_size == 0 ? char('a' + at / piece_size % 26) : '.';
            wrong += part[k] != expected;
        }
    });
    EXPECT_EQ(at, total);
    EXPECT_EQ(wrong, 0u);
    // It ends: the next line starts after it.
    store.append("\nnext");
    ASSERT_EQ(store.line_count(), 2u);
    EXPECT_EQ(store.text(1), "next");
}

TEST(CaptureStore, LineRecordsCostAFewBytesEach) {
    // Lines of the usual lengths, arriving a few milliseconds apart: beside the text (and the
    // unfilled rest of the last block) each line costs under 8 bytes.
    for (const std::size_t length : {std::size_t(0), std::size_t(60), std::size_t(300)}) {
        SCOPED_TRACE(length);
        CaptureStore store;
        const std::string line = std::string(length, 'x') + "\n";
        constexpr std::size_t lines = 200'000;
        std::int64_t time = 1'700'000'000'000;
        for (std::size_t i = 0; i < lines; ++i) {
            const LineArrival arrival{0, time += std::int64_t(i % 40)};
            store.append(line, {}, {&arrival, 1});
        }
        ASSERT_EQ(store.line_count(), lines);
        EXPECT_LT(store.bytes_used() - store.text_bytes(),
                  lines * 8 + CaptureStore::default_block_size);
        EXPECT_EQ(store.arrived_ms(lines - 1), time);
    }
}

TEST(CaptureStore, DroppingFreesWholeBlocksAndKeepsNumbering) {
    CaptureStore store(64);
    for (int i = 0; i < 1000; ++i)
        store.append("line " + std::to_string(i) + " of the capture\n");
    const std::size_t full = store.bytes_used();
    store.drop_oldest(990);
    EXPECT_EQ(store.line_count(), 10u);
    EXPECT_EQ(store.first_line(), 990u);
    EXPECT_EQ(store.text(0), "line 990 of the capture");
    // Only the blocks that hold the last ten lines (and a partial one) are left.
    EXPECT_LT(store.text_bytes(), 10u * 25);
    EXPECT_LT(store.bytes_used(), full / 20);
    store.set_limit(3);
    EXPECT_EQ(store.line_count(), 3u);
    EXPECT_EQ(store.first_line(), 997u);
    store.append("tail");
    EXPECT_EQ(store.first_line(), 998u);
    EXPECT_EQ(store.text(2), "tail");
    // Dropping the open line: what follows is a line of its own.
    store.drop_oldest(100);
    store.append(" more\n");
    ASSERT_EQ(store.line_count(), 1u);
    EXPECT_EQ(store.first_line(), 1001u);
    EXPECT_EQ(store.text(0), " more");
}

TEST(CaptureStore, TakenCaptureIsFreedOnAnotherThread) {
    CaptureStore store(32);
    store.set_limit(500);
    const PieceColour colour{0, 4};
    for (int i = 0; i < 2000; ++i)
        store.append("row " + std::to_string(i) + "\n", {&colour, 1});
    store.append("open");
    CaptureStore taken = store.take();
    EXPECT_EQ(store.line_count(), 0u);
    EXPECT_EQ(store.first_line(), 2001u);
    EXPECT_EQ(store.limit(), 500u);
    EXPECT_LT(store.bytes_used(), 1024u);
    // The next text starts a line of its own, in the colour still in effect.
    store.append("new\n");
    EXPECT_EQ(store.text(0), "new");
    EXPECT_EQ(store.runs(0), (std::vector<ColourRun>{{0, 4}}));

    std::size_t lines_seen = 0;
    std::string last;
    std::thread([&, gone = std::move(taken)]() mutable {
        lines_seen = gone.line_count();
        last = gone.text(gone.line_count() - 1);
        CaptureStore{std::move(gone)};
    }).join();
    EXPECT_EQ(lines_seen, 500u);
    EXPECT_EQ(last, "open");
    store.append("after\n");
    EXPECT_EQ(store.text(1), "after");
}

TEST(CaptureStore, RuleHitsNeverOutliveAChangeOfTheRules) {
    CaptureStore store(16);
    store.append("one\ntwo\n");
    store.set_rule_hits(0, 9);
    EXPECT_EQ(store.rule_hits(0), std::optional<std::uint8_t>(9));
    EXPECT_EQ(store.rule_hits(1), std::nullopt);
    // However many times the rules change, a slot filled before never reads as valid again
    // (its version number wraps at 255).
    for (int change = 1; change <= 600; ++change) {
        store.rules_changed();
        ASSERT_EQ(store.rule_hits(0), std::nullopt) << "after " << change << " changes";
    }
    store.set_rule_hits(1, 2);
    EXPECT_EQ(store.rule_hits(1), std::optional<std::uint8_t>(2));
}

} // namespace
} // namespace velqor::capture
