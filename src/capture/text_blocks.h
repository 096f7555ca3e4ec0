// The capture's text: one stream of UTF-8 bytes, kept in blocks of a fixed size, addressed by
// offsets that count every byte ever appended (so dropping the oldest blocks moves nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace velqor::capture {

class TextBlocks {
public:
    // Blocks of `block_size` bytes (at least 1). The text's first byte will have offset `origin`.
    explicit TextBlocks(std::size_t block_size, std::uint64_t origin = 0);

    std::size_t block_size() const { return block_size_; }
    // The offset of the first byte kept (every byte before it was dropped) and of the next byte
    // to come.
    std::uint64_t begin() const { return begin_; }
    std::uint64_t end() const { return end_; }

    // Appends `bytes` at end(): they fill the last block, then new ones. A block that is full is
    // sealed: its bytes never change again (so it could be compressed), and it is only ever freed
    // whole. The last block grows by doubling up to the block size, so a small capture takes
    // little memory.
    void append(std::string_view bytes);

    // Drops the text before `offset` (clamped to [begin(), end()]): frees every block that holds
    // only dropped text. Nothing kept is copied.
    void drop_before(std::uint64_t offset);

    // Calls `piece(std::string_view)` for the pieces of [from, to) in order, one per block the
    // range touches (none for an empty range). The range must lie in [begin(), end()].
    template <typename Piece>
    void for_each_piece(std::uint64_t from, std::uint64_t to, Piece&& piece) const {
        while (from < to) {
            const std::size_t index = block_of(from);
            const std::size_t at = std::size_t((from - first_block_start_) % block_size_);
            const std::size_t length =
                std::size_t(std::min<std::uint64_t>(to - from, block_size_ - at));
            piece(std::string_view(blocks_[index].bytes.get() + at, length));
            from += length;
        }
    }

    // [from, to) as one view: into the block when it lies in one, else assembled in `scratch`.
    std::string_view view(std::uint64_t from, std::uint64_t to, std::string& scratch) const;

    // The byte at `offset` (in [begin(), end())).
    char at(std::uint64_t offset) const;

    // The memory the blocks hold (their allocated sizes) and what keeps track of them.
    std::size_t bytes_used() const;

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
    };
    std::size_t block_of(std::uint64_t offset) const {
        return std::size_t((offset - first_block_start_) / block_size_);
    }

    std::size_t block_size_;
    // Every block but the last is full: block i holds [first_block_start_ + i * block_size_, ...).
    std::deque<Block> blocks_;
    std::uint64_t first_block_start_;
    std::uint64_t begin_;
    std::uint64_t end_;
};

} // namespace velqor::capture
