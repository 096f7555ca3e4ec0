// CaptureStore: one session's capture, append-only, without Qt. The device's text as UTF-8 in
// blocks (TextBlocks), its colours as runs keyed by byte offset (ColourRuns) and a record of a
// few bytes per line (LineIndex): where it ends, when it arrived, its flags.
//
// Lines. Each LF ends a line (the LF belongs to it but is not part of its text); the text after
// the last LF is a last line still open, which later text extends. A line exists from its first
// byte on (an empty line from its LF): text ending in an LF has no empty line after it yet.
//
// Input. append() takes UTF-8 in pieces cut anywhere; each piece is made valid on its own (see
// Utf8Repair): a character cut by the end of a piece, and any byte that is no UTF-8, become
// U+FFFD. So the caller's stream decoder should hand over whole characters (Utf8Stream does);
// whatever it hands over, the store keeps valid UTF-8 and its own structure intact.
//
// Numbering. Lines are given by their index among the lines kept, 0 the oldest; first_line()
// is the number of that line counted from the first line ever stored, so `first_line() + i`
// names a line for good: dropping lines, or take(), only moves that bias.
//
// Memory. Per line about 6-8 bytes beside its text (see line_index.h), per colour change 5 bytes
// (colour_runs.h), the text itself in blocks of block_size bytes, all but the last full; the
// oldest lines go without copying what stays, whole blocks freed. A sealed (full) block never
// changes again, so it could be kept compressed.
//
// Threads. A store is used from one thread at a time. take() hands over everything it held as a
// store of its own that shares nothing with this one: it may be destroyed, or read, on any other
// thread (freeing a large capture there keeps the thread that clears it responsive).
#pragma once

#include "capture/colour_runs.h"
#include "capture/line_index.h"
#include "capture/text_blocks.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqor::capture {

// From byte `offset` of a piece of text on, its lines arrived at `arrived_ms` (milliseconds since
// the epoch): a line's arrival is the one in effect at its first byte.
struct LineArrival {
    std::size_t offset = 0;
    std::int64_t arrived_ms = 0;
};

// From byte `offset` of a piece of text on, the text is in `colour` (ColourRun::default_colour
// for none).
struct PieceColour {
    std::size_t offset = 0;
    std::uint8_t colour = ColourRun::default_colour;
};

class CaptureStore {
public:
    static constexpr std::size_t default_block_size = 2 * 1024 * 1024;

    explicit CaptureStore(std::size_t block_size = default_block_size);

    CaptureStore(CaptureStore&&) = default;
    CaptureStore& operator=(CaptureStore&&) = default;

    // Appends a piece of the device's text. `colours` and `arrivals` are in the order of the
    // piece's offsets (one out of order is taken at the offset of the one before it; one past
    // the end applies to what follows). An offset inside a character applies from that
    // character on. The colour and the arrival in effect carry on into later pieces (before
    // any: the default colour, time 0). With a history limit, the oldest lines beyond it are
    // dropped afterwards.
    void append(std::string_view text, std::span<const PieceColour> colours = {},
                std::span<const LineArrival> arrivals = {});

    // Lines kept, and the number of the first of them (see Numbering above). The accessors
    // below take i < line_count().
    std::size_t line_count() const { return lines_.size(); }
    std::uint64_t first_line() const { return lines_.first_line(); }
    // Whether the last line is still open (no LF yet).
    bool last_line_open() const { return open_ && line_count() > 0; }

    // Line i's text without its LF: a copy, or a view into its block when it lies in one (else
    // assembled in `scratch`; valid until the store or `scratch` changes).
    std::string text(std::size_t i) const;
    std::string_view text_view(std::size_t i, std::string& scratch) const;
    std::size_t length(std::size_t i) const; // in bytes, without the LF
    // Calls `piece(std::string_view)` for line i's text, one piece per block it spans.
    template <typename Piece> void for_each_piece(std::size_t i, Piece&& piece) const {
        const auto [from, to] = text_range(i);
        blocks_.for_each_piece(from, to, piece);
    }

    // Line i's colours: the first run at offset 0 with the colour in effect at its start, then
    // each change, offsets in bytes from the line's start. runs(i, from, to) gives those of the
    // bytes [from, to) of the line only (for a part of a very long line).
    std::vector<ColourRun> runs(std::size_t i) const;
    std::vector<ColourRun> runs(std::size_t i, std::size_t from, std::size_t to) const;

    std::int64_t arrived_ms(std::size_t i) const { return lines_.line(i).arrived_ms; }
    bool ascii(std::size_t i) const { return lines_.line(i).flags & LineIndex::ascii_flag; }
    bool hidden(std::size_t i) const { return lines_.line(i).flags & LineIndex::hidden_flag; }
    void set_hidden(std::size_t i, bool hidden) {
        lines_.set_flag(i, LineIndex::hidden_flag, hidden);
    }
    // The rule-hits cache (see LineIndex): what the highlight rules found in line i, if filled
    // since the rules last changed.
    std::optional<std::uint8_t> rule_hits(std::size_t i) const { return lines_.rule_hits(i); }
    void set_rule_hits(std::size_t i, std::uint8_t hits) { lines_.set_rule_hits(i, hits); }
    void rules_changed() { lines_.new_rules_version(); }

    // Drops the oldest `count` lines (all if more), the open last line too: text arriving after
    // that starts a new line. Whole blocks no longer holding kept text are freed.
    void drop_oldest(std::size_t count);

    // At most `lines` lines are kept (0: no limit): the oldest beyond it are dropped now and
    // after every append.
    void set_limit(std::size_t lines);
    std::size_t limit() const { return limit_; }

    // Clears the store and hands what it held over, for the caller to destroy where it likes
    // (see Threads above). The store keeps its block size and limit; the colour and arrival in
    // effect carry on, numbering too; the next text starts a new line.
    CaptureStore take();

    // The memory the store holds, roughly: blocks as allocated, line records, colour runs.
    std::size_t bytes_used() const;
    // Text bytes kept (with the lines' LFs), and colour changes kept.
    std::uint64_t text_bytes() const { return blocks_.end() - blocks_.begin(); }
    std::size_t colour_changes() const { return colours_.size(); }

private:
    std::pair<std::uint64_t, std::uint64_t> text_range(std::size_t i) const;
    void append_valid(std::string_view text, std::span<const PieceColour> colours,
                      std::span<const LineArrival> arrivals);
    void apply_limit();

    TextBlocks blocks_;
    LineIndex lines_;
    ColourRuns colours_;
    std::int64_t arrived_ms_ = 0; // the arrival in effect
    bool open_ = false;           // the last line has no LF yet
    std::size_t limit_ = 0;
};

} // namespace velqor::capture
