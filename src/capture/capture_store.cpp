/*
 * Keeps a capture in three structures that share one running byte offset: text blocks, line
 * records and colour runs. append() puts the given offsets in order, makes the text valid UTF-8
 * and hands both to append_valid(), which adds colours, text and lines and then applies the limit.
 * The readers of text and colours go through text_range(), which turns a line's index into
 * offsets. Dropping cuts all three at the same byte, and take() starts an empty store at the
 * offset and line number where the old one ends.
 */
#include "capture/capture_store.h"

#include "capture/utf8_repair.h"

#include <algorithm>
#include <cstring>

namespace velqor::capture {
namespace {

bool is_ascii(std::string_view text) {
    unsigned char any = 0;
    for (const char c : text)
        any |= static_cast<unsigned char>(c);
    return (any & 0x80) == 0;
}

// Offsets in increasing order and inside [0, size]: one below the one before it is taken at that
// one's offset, one past the end at the end.
template <typename Entry>
std::vector<Entry> in_order(std::span<const Entry> entries, std::size_t size) {
    std::vector<Entry> sane(entries.begin(), entries.end());
    std::size_t floor = 0;
    for (Entry& entry : sane) {
        // Offsets 5, 3 and 20 with size 10 become 5, 5 and 10. The floor never passes size, as
        // std::clamp requires.
        entry.offset = std::clamp(entry.offset, floor, size);
        floor = entry.offset;
    }
    return sane;
}

} // namespace

namespace {
// Colour runs come in chunks that scale with the blocks (tiny blocks, as tests use, give chunks
// of a few runs).
std::size_t chunk_runs_for(std::size_t block_size) {
    return std::clamp<std::size_t>(block_size / 8, 2, ColourRuns::default_chunk_runs);
}
} // namespace

CaptureStore::CaptureStore(std::size_t block_size)
    : blocks_(block_size), colours_(chunk_runs_for(block_size)) {}

void CaptureStore::append(std::string_view text, std::span<const PieceColour> colours,
                          std::span<const LineArrival> arrivals) {
    std::vector<PieceColour> sane_colours = in_order(colours, text.size());
    std::vector<LineArrival> sane_arrivals = in_order(arrivals, text.size());
    if (valid_utf8_prefix(text) == text.size()) {
        // An offset inside a character moves back to its first byte.
        auto character_start = [&](std::size_t offset) {
            // In "aé" offset 2 moves back to 1. Valid text begins with a character's first byte,
            // so the walk cannot pass 0.
            while (offset < text.size() &&
                   (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
                --offset;
            return offset;
        };
        for (PieceColour& colour : sane_colours)
            colour.offset = character_start(colour.offset);
        for (LineArrival& arrival : sane_arrivals)
            arrival.offset = character_start(arrival.offset);
        append_valid(text, sane_colours, sane_arrivals);
        return;
    }
    // Repaired text is longer: the offsets move with it (each list walks the text once).
    Utf8Repair repair(text);
    for (PieceColour& colour : sane_colours)
        colour.offset = repair.offset_in_repaired(colour.offset);
    // The second list begins at the start of the text again. In "a", 0xFF, "b" offset 2 becomes 4,
    // because U+FFFD takes three bytes.
    repair.restart_offsets();
    for (LineArrival& arrival : sane_arrivals)
        arrival.offset = repair.offset_in_repaired(arrival.offset);
    append_valid(repair.text(), sane_colours, sane_arrivals);
}

void CaptureStore::append_valid(std::string_view text, std::span<const PieceColour> colours,
                                std::span<const LineArrival> arrivals) {
    // Read before the text is appended, while it is still the offset of the piece's first byte.
    const std::uint64_t base = blocks_.end();
    for (const PieceColour& colour : colours)
        colours_.add(base + colour.offset, colour.colour);
    blocks_.append(text);

    std::size_t next_arrival = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const void* line_break = std::memchr(text.data() + pos, '\n', text.size() - pos);
        const std::size_t end =
            line_break ? std::size_t(static_cast<const char*>(line_break) - text.data()) + 1
                       : text.size();
        const std::string_view piece = text.substr(pos, end - pos);
        const bool ascii = is_ascii(piece);
        // A line that is extended keeps the arrival of its first byte; arrivals inside it wait for
        // the next line.
        if (open_) {
            lines_.extend_last(piece.size(), ascii);
        } else {
            // For "a\nb\n" with arrivals at 0 and 2, the second line starts at 2 and takes the
            // second arrival.
            while (next_arrival < arrivals.size() && arrivals[next_arrival].offset <= pos)
                arrived_ms_ = arrivals[next_arrival++].arrived_ms;
            lines_.add(piece.size(), arrived_ms_, ascii);
        }
        open_ = piece.back() != '\n';
        pos = end;
    }
    // Takes in arrivals that no line start reached, such as one at the piece's end, for later
    // pieces.
    if (!arrivals.empty())
        arrived_ms_ = arrivals.back().arrived_ms;
    apply_limit();
}

std::pair<std::uint64_t, std::uint64_t> CaptureStore::text_range(std::size_t i) const {
    const LineIndex::Line line = lines_.line(i);
    // The record's end counts the LF: "ab\n" stored at 10 runs to 13, its text to 12.
    const bool has_break = !(open_ && i + 1 == line_count());
    return {line.start, line.end - (has_break ? 1 : 0)};
}

std::string CaptureStore::text(std::size_t i) const {
    const auto [from, to] = text_range(i);
    std::string text;
    text.reserve(std::size_t(to - from));
    blocks_.for_each_piece(from, to, [&](std::string_view piece) { text.append(piece); });
    return text;
}

std::string_view CaptureStore::text_view(std::size_t i, std::string& scratch) const {
    const auto [from, to] = text_range(i);
    return blocks_.view(from, to, scratch);
}

std::size_t CaptureStore::length(std::size_t i) const {
    const auto [from, to] = text_range(i);
    return std::size_t(to - from);
}

std::vector<ColourRun> CaptureStore::runs(std::size_t i) const {
    const auto [from, to] = text_range(i);
    return runs(i, 0, std::size_t(to - from));
}

std::vector<ColourRun> CaptureStore::runs(std::size_t i, std::size_t from, std::size_t to) const {
    const auto [start, end] = text_range(i);
    // Both ends are held inside the line, so a `from` beyond it gives an empty range.
    const std::uint64_t first = std::min<std::uint64_t>(start + from, end);
    const std::uint64_t last = std::clamp<std::uint64_t>(start + to, first, end);
    std::vector<ColourRun> runs = colours_.runs_in(first, last);
    for (ColourRun& run : runs)
        run.offset -= start;
    return runs;
}

void CaptureStore::drop_oldest(std::size_t count) {
    count = std::min(count, line_count());
    if (count == 0)
        return;
    // Left set, the flag would make append_valid() extend a line that is gone.
    if (count == line_count())
        open_ = false; // the open line goes too: what follows starts a new one
    lines_.drop_front(count);
    // Read after drop_front(), when it is the start of what is kept.
    const std::uint64_t begin = lines_.text_begin();
    blocks_.drop_before(begin);
    colours_.drop_before(begin);
}

void CaptureStore::set_limit(std::size_t lines) {
    limit_ = lines;
    apply_limit();
}

void CaptureStore::apply_limit() {
    if (limit_ != 0 && line_count() > limit_)
        drop_oldest(line_count() - limit_);
}

CaptureStore CaptureStore::take() {
    CaptureStore fresh(blocks_.block_size());
    fresh.blocks_ = TextBlocks(blocks_.block_size(), blocks_.end());
    // With first_line() at 50 and 20 lines kept, the numbering goes on at 70.
    fresh.lines_ = LineIndex(lines_.first_line() + lines_.size(), blocks_.end());
    fresh.colours_.add(blocks_.end(), colours_.last_colour());
    fresh.arrived_ms_ = arrived_ms_;
    fresh.limit_ = limit_;
    // After the swap `fresh` holds the old contents and this store the empty one.
    std::swap(*this, fresh);
    return fresh;
}

std::size_t CaptureStore::bytes_used() const {
    return sizeof(*this) + blocks_.bytes_used() + lines_.bytes_used() + colours_.bytes_used();
}

} // namespace velqor::capture
