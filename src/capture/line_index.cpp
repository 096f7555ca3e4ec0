/*
 * Packs line lengths and arrival times into groups of variable-length entries, and rebuilds a
 * line's offsets and time by summing from its group's start. Lines are written only at the end:
 * add opens a new group when the last is full, and extend_last rewrites the final entry. Reads,
 * flags and the rule-hits cache all find their slot through place, which counts from the first
 * line of the oldest group held, not from the first kept line.
 */
#include "capture/line_index.h"

#include <cassert>

namespace velqor::capture {
namespace {

// Writes seven bits a byte, lowest first, with the high bit set on all but the last. 300 becomes
// AC 02, and 0 still takes one byte.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(std::uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(std::uint8_t(value));
}

// Moves `at` past the number, so successive calls read successive fields. There is no bounds
// check: `at` must point to the start of a number written by put_varint.
std::uint64_t get_varint(const std::uint8_t*& at) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = *at++;
        value |= std::uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return value;
    }
}

// The shift by 63 gives all ones for a negative value and zero otherwise, so small differences of
// either sign get small codes: -1 becomes 1, 1 becomes 2, -3 becomes 5.
std::uint64_t zigzag(std::int64_t value) {
    return (std::uint64_t(value) << 1) ^ std::uint64_t(value >> 63);
}

std::int64_t unzigzag(std::uint64_t code) {
    return std::int64_t(code >> 1) ^ -std::int64_t(code & 1);
}

} // namespace

LineIndex::LineIndex(std::uint64_t first_line, std::uint64_t text_origin)
    : groups_first_line_(first_line), first_line_(first_line), end_line_(first_line),
      text_end_(text_origin) {}

std::pair<std::size_t, std::size_t> LineIndex::place(std::size_t i) const {
    assert(i < size());
    // Dropped lines still in the front group are counted here. With groups_first_line_ 64,
    // first_line_ 70 and i 60, the result is 66: group 1, entry 2.
    const std::uint64_t from_groups = first_line_ + i - groups_first_line_;
    return {std::size_t(from_groups / group_lines), std::size_t(from_groups % group_lines)};
}

std::uint64_t LineIndex::text_begin() const {
    return size() == 0 ? text_end_ : line(0).start;
}

void LineIndex::add(std::uint64_t length, std::int64_t arrived_ms, bool ascii) {
    if (groups_.empty() || groups_.back().count == group_lines) {
        if (!groups_.empty())
            groups_.back().entries.shrink_to_fit(); // a full group never changes size again
        Group group;
        group.start = text_end_;
        group.first_arrived_ms = arrived_ms;
        group.last_arrived_ms = arrived_ms;
        groups_.push_back(std::move(group));
    }
    Group& group = groups_.back();
    // The difference is taken in unsigned arithmetic: any two times, however far apart, code.
    const auto difference =
        std::int64_t(std::uint64_t(arrived_ms) - std::uint64_t(group.last_arrived_ms));
    // Taken before the entry is written, so extend_last can cut back to exactly this point.
    group.last_entry = std::uint32_t(group.entries.size());
    group.last_length = length;
    group.last_time_code = zigzag(difference);
    group.last_arrived_ms = arrived_ms;
    put_varint(group.entries, length);
    put_varint(group.entries, group.last_time_code);
    group.flags[group.count] = std::uint8_t(ascii ? ascii_flag : 0);
    group.hits[group.count] = 0;
    // Version 0 marks an empty slot, as rules_version_ is never left at 0.
    group.versions[group.count] = 0;
    ++group.count;
    ++end_line_;
    text_end_ += length;
}

void LineIndex::extend_last(std::uint64_t more, bool ascii) {
    Group& group = groups_.back();
    // The entry is cut off and written again because a longer length may need more bytes: 120 fits
    // in one, 130 takes two. The time code is written back unchanged, so the line keeps its first
    // arrival time.
    group.entries.resize(group.last_entry);
    group.last_length += more;
    put_varint(group.entries, group.last_length);
    put_varint(group.entries, group.last_time_code);
    if (!ascii)
        group.flags[group.count - 1] &= std::uint8_t(~ascii_flag);
    text_end_ += more;
}

LineIndex::Line LineIndex::line(std::size_t i) const {
    const auto [g, k] = place(i);
    const Group& group = groups_[g];
    const std::uint8_t* at = group.entries.data();
    Line line;
    line.start = group.start;
    // Summed unsigned to mirror add, so wrapped differences add back to the original time. The
    // group's first entry has difference 0, which makes this the right start.
    std::uint64_t time = std::uint64_t(group.first_arrived_ms);
    for (std::size_t j = 0;; ++j) {
        const std::uint64_t length = get_varint(at);
        time += std::uint64_t(unzigzag(get_varint(at)));
        if (j == k) {
            line.end = line.start + length;
            break;
        }
        line.start += length;
    }
    line.arrived_ms = std::int64_t(time);
    line.flags = group.flags[k];
    return line;
}

void LineIndex::set_flag(std::size_t i, std::uint8_t flag, bool on) {
    const auto [g, k] = place(i);
    std::uint8_t& flags = groups_[g].flags[k];
    flags = on ? std::uint8_t(flags | flag) : std::uint8_t(flags & ~flag);
}

std::optional<std::uint8_t> LineIndex::rule_hits(std::size_t i) const {
    const auto [g, k] = place(i);
    // A stale or unfilled slot gives nullopt, which differs from a stored result of 0.
    if (groups_[g].versions[k] != rules_version_)
        return std::nullopt;
    return groups_[g].hits[k];
}

void LineIndex::set_rule_hits(std::size_t i, std::uint8_t hits) {
    const auto [g, k] = place(i);
    groups_[g].hits[k] = hits;
    groups_[g].versions[k] = rules_version_;
}

void LineIndex::new_rules_version() {
    if (++rules_version_ != 0)
        return;
    // Wrapped: a slot filled 255 versions ago would look valid again.
    rules_version_ = 1;
    for (Group& group : groups_)
        group.versions.fill(0);
}

void LineIndex::drop_front(std::size_t count) {
    // Only the bias moves here; a partly dropped group stays whole, since its later lines are
    // found by summing from its first entry.
    first_line_ += std::min(count, size());
    // A group goes once all its lines are dropped and it is full (the last one, still being
    // filled, stays: it is where the next line goes).
    while (!groups_.empty() && groups_.front().count == group_lines &&
           groups_first_line_ + group_lines <= first_line_) {
        // If the last group goes too, groups_first_line_ ends up equal to end_line_, so the next
        // line added is again entry 0 of group 0.
        groups_.pop_front();
        groups_first_line_ += group_lines;
    }
}

std::size_t LineIndex::bytes_used() const {
    std::size_t used = sizeof(*this);
    for (const Group& group : groups_)
        used += sizeof(Group) + group.entries.capacity();
    return used;
}

} // namespace velqor::capture
