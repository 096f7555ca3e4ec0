// The capture's line records, a few bytes each: where each line ends in the text, when it
// arrived, and its flags.
//
// Lines are kept in groups of 64 (group_lines). A group holds the text offset where its first
// line starts and that line's arrival time; then, per line, a variable-length entry of two
// LEB128 numbers, the line's length in bytes (with its line break) and the difference of its
// arrival time from the line before (zigzag-coded, so a clock that steps back costs no more),
// and three bytes: the flags, the rule-hits cache slot and the rules version that slot was
// filled for. Per line that is about 2 bytes for a line shorter than 128 bytes arriving within
// 64 ms of the one before (3-4 for longer lines or gaps up to 8 s), plus 3, plus the group's
// own 72 bytes or so shared by 64 lines: about 6-7 bytes a line.
//
// Finding line i is arithmetic (its group) and a walk of at most 63 entries. Lines are numbered
// from the first ever added; dropping the oldest moves that bias and frees whole groups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace velqor::capture {

class LineIndex {
public:
    static constexpr std::size_t group_lines = 64;
    static constexpr std::uint8_t ascii_flag = 1;  // only bytes below 0x80
    static constexpr std::uint8_t hidden_flag = 2; // hidden by the filter

    // The first line to come has number `first_line` and starts at text offset `text_origin`.
    explicit LineIndex(std::uint64_t first_line = 0, std::uint64_t text_origin = 0);

    // Lines kept; the number (counting every line ever added) of the first of them.
    std::size_t size() const { return std::size_t(end_line_ - first_line_); }
    std::uint64_t first_line() const { return first_line_; }
    // The text offset where the first kept line starts (where the lines end when none is kept).
    std::uint64_t text_begin() const;
    // The text offset after the last line.
    std::uint64_t text_end() const { return text_end_; }

    // Adds a line of `length` bytes at text_end(), arrived at `arrived_ms`.
    void add(std::uint64_t length, std::int64_t arrived_ms, bool ascii);
    // The last line (kept or not) grows by `more` bytes.
    void extend_last(std::uint64_t more, bool ascii);

    struct Line {
        std::uint64_t start = 0; // text offsets: [start, end)
        std::uint64_t end = 0;
        std::int64_t arrived_ms = 0;
        std::uint8_t flags = 0;
    };
    // Kept line i (0 = the first kept).
    Line line(std::size_t i) const;

    void set_flag(std::size_t i, std::uint8_t flag, bool on);

    // The rule-hits cache: a byte the caller fills for a line (what the highlight rules found in
    // it), valid until the rules change (new_rules_version()).
    std::optional<std::uint8_t> rule_hits(std::size_t i) const;
    void set_rule_hits(std::size_t i, std::uint8_t hits);
    // Every line's slot becomes empty: a version number per slot, 1..255; when it wraps all
    // slots are emptied once (a walk over the flags, every 255 changes of the rules).
    void new_rules_version();

    // Drops the first `count` kept lines (at most size()); frees the groups left empty.
    void drop_front(std::size_t count);

    std::size_t bytes_used() const;

private:
    struct Group {
        std::uint64_t start = 0;
        std::int64_t first_arrived_ms = 0;
        std::vector<std::uint8_t> entries;
        std::uint64_t last_length = 0;    // the last line's, to write its entry again
        std::uint64_t last_time_code = 0; // zigzag of its time difference
        std::int64_t last_arrived_ms = 0; // the next line's time is coded against it
        std::uint32_t last_entry = 0;     // where its entry starts in `entries`
        std::uint8_t count = 0;
        std::array<std::uint8_t, group_lines> flags{};
        std::array<std::uint8_t, group_lines> hits{};
        std::array<std::uint8_t, group_lines> versions{};
    };
    // Group and place in it of kept line i.
    std::pair<std::size_t, std::size_t> place(std::size_t i) const;

    std::deque<Group> groups_;
    std::uint64_t groups_first_line_; // the number of groups_[0]'s first line
    std::uint64_t first_line_;
    std::uint64_t end_line_;
    std::uint64_t text_end_;
    std::uint8_t rules_version_ = 1;
};

} // namespace velqor::capture
