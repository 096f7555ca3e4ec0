// The capture's colours: where each colour starts, keyed by the text's byte offsets (those of
// TextBlocks), in the order of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace velqor::capture {

// From `offset` on the text is in `colour`: an index in the 16 colours, or default_colour.
struct ColourRun {
    static constexpr std::uint8_t default_colour = 255;
    std::uint64_t offset = 0;
    std::uint8_t colour = default_colour;

    friend bool operator==(const ColourRun&, const ColourRun&) = default;
};

// 5 bytes a run: runs are kept in chunks of up to chunk_runs, each a 64-bit base offset and, per
// run, a 32-bit distance from it and the colour byte. Only changes are kept: a run in the colour
// already in effect adds nothing.
class ColourRuns {
public:
    static constexpr std::size_t default_chunk_runs = 4096;
    explicit ColourRuns(std::size_t chunk_runs = default_chunk_runs);

    // From `offset` on, `colour`. Offsets come in increasing order (an offset below the last
    // run's is taken as the last run's); a run at the last run's offset replaces it.
    void add(std::uint64_t offset, std::uint8_t colour);
    // The colour in effect at `offset`, and at the end (what new text gets).
    std::uint8_t colour_at(std::uint64_t offset) const;
    std::uint8_t last_colour() const;
    // The runs of [from, to): the first at `from` with the colour in effect there, then every
    // change before `to`. Offsets as stored (absolute).
    std::vector<ColourRun> runs_in(std::uint64_t from, std::uint64_t to) const;
    // Forgets the runs before `offset`, but the one in effect there (whole chunks only).
    void drop_before(std::uint64_t offset);
    std::size_t size() const;
    std::size_t bytes_used() const;

private:
    struct Chunk {
        std::uint64_t base = 0;
        std::vector<std::uint32_t> distances;
        std::vector<std::uint8_t> colours;
        std::uint64_t offset(std::size_t i) const { return base + distances[i]; }
    };
    // Where the run in effect at `offset` is: chunk and index; chunk == chunks_.size() if none.
    struct Place {
        std::size_t chunk;
        std::size_t index;
    };
    Place place_of(std::uint64_t offset) const;

    std::size_t chunk_runs_;
    std::deque<Chunk> chunks_;
};

} // namespace velqor::capture
