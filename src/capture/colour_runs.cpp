/*
 * Stores colour changes as chunks of sorted runs and looks up the colour in effect at an offset.
 * New runs go in at the back through add, while drop_before frees chunks at the front. Lookups go
 * through place_of, which does two binary searches, first for the chunk and then for the run in
 * it. They rest on two rules that add keeps: no chunk is empty, and a chunk's first distance is 0,
 * because its base is its first run's offset.
 */
#include "capture/colour_runs.h"

#include <algorithm>
#include <limits>

namespace velqor::capture {

ColourRuns::ColourRuns(std::size_t chunk_runs)
    : chunk_runs_(std::max<std::size_t>(chunk_runs, 1)) {}

void ColourRuns::add(std::uint64_t offset, std::uint8_t colour) {
    if (!chunks_.empty()) {
        Chunk& last = chunks_.back();
        const std::uint64_t last_offset = last.offset(last.distances.size() - 1);
        offset = std::max(offset, last_offset);
        if (offset == last_offset) {
            // Replaces the last run; it goes if the colour is what was in effect before it.
            const std::uint8_t before =
                last.distances.size() > 1
                    ? last.colours[last.colours.size() - 2]
                    : (chunks_.size() > 1 ? chunks_[chunks_.size() - 2].colours.back()
                                          : ColourRun::default_colour);
            // With runs (0, 1) and (10, 2), add(10, 1) removes the second run, so two neighbouring
            // runs never share a colour.
            if (colour == before) {
                last.distances.pop_back();
                last.colours.pop_back();
                // An empty chunk must not stay: last_colour and the next add read its last element
                // unchecked.
                if (last.distances.empty())
                    chunks_.pop_back();
            } else {
                last.colours.back() = colour;
            }
            return;
        }
    }
    // With no runs this compares against default_colour, so leading text in the default colour
    // stores nothing.
    if (colour == last_colour())
        return;
    // The emptiness test comes first because the other two read back(). The distance test keeps
    // the narrowing to 32 bits below lossless.
    if (chunks_.empty() || chunks_.back().distances.size() == chunk_runs_ ||
        offset - chunks_.back().base > std::numeric_limits<std::uint32_t>::max()) {
        if (!chunks_.empty()) {
            chunks_.back().distances.shrink_to_fit();
            chunks_.back().colours.shrink_to_fit();
        }
        chunks_.push_back({offset, {}, {}});
    }
    Chunk& last = chunks_.back();
    last.distances.push_back(std::uint32_t(offset - last.base));
    last.colours.push_back(colour);
}

ColourRuns::Place ColourRuns::place_of(std::uint64_t offset) const {
    // The last chunk that starts at or before offset.
    auto chunk = std::upper_bound(chunks_.begin(), chunks_.end(), offset,
                                  [](std::uint64_t at, const Chunk& c) { return at < c.base; });
    if (chunk == chunks_.begin())
        return {chunks_.size(), 0};
    --chunk;
    const std::uint64_t distance = offset - chunk->base;
    // The first distance is 0, so the search never returns begin() and the 1 taken off cannot
    // underflow. For distances 0 and 10 and a distance of 15 it returns the end, giving index 1.
    const auto run = std::upper_bound(chunk->distances.begin(), chunk->distances.end(), distance,
                                      [](std::uint64_t at, std::uint32_t d) { return at < d; });
    return {std::size_t(chunk - chunks_.begin()), std::size_t(run - chunk->distances.begin()) - 1};
}

std::uint8_t ColourRuns::colour_at(std::uint64_t offset) const {
    const Place place = place_of(offset);
    return place.chunk == chunks_.size() ? ColourRun::default_colour
                                         : chunks_[place.chunk].colours[place.index];
}

std::uint8_t ColourRuns::last_colour() const {
    return chunks_.empty() ? ColourRun::default_colour : chunks_.back().colours.back();
}

std::vector<ColourRun> ColourRuns::runs_in(std::uint64_t from, std::uint64_t to) const {
    std::vector<ColourRun> runs{{from, colour_at(from)}};
    Place place = place_of(from);
    if (place.chunk == chunks_.size())
        place = {0, 0}; // no run at or before `from`: the first one may follow
    else
        ++place.index;
    for (std::size_t c = place.chunk; c < chunks_.size(); ++c) {
        const Chunk& chunk = chunks_[c];
        for (std::size_t i = c == place.chunk ? place.index : 0; i < chunk.distances.size(); ++i) {
            const std::uint64_t offset = chunk.offset(i);
            if (offset >= to)
                return runs;
            runs.push_back({offset, chunk.colours[i]});
        }
    }
    return runs;
}

void ColourRuns::drop_before(std::uint64_t offset) {
    // Once the second chunk starts at or before offset, the run in effect there can't be in the
    // first. With bases 0, 20, 40 and offset 30, only the first chunk goes.
    while (chunks_.size() > 1 && chunks_[1].base <= offset)
        chunks_.pop_front();
}

std::size_t ColourRuns::size() const {
    std::size_t runs = 0;
    for (const Chunk& chunk : chunks_)
        runs += chunk.distances.size();
    return runs;
}

std::size_t ColourRuns::bytes_used() const {
    std::size_t used = sizeof(*this);
    for (const Chunk& chunk : chunks_)
        used += sizeof(Chunk) + chunk.distances.capacity() * sizeof(std::uint32_t) +
                chunk.colours.capacity();
    return used;
}

} // namespace velqor::capture
