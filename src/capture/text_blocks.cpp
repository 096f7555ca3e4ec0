#include "capture/text_blocks.h"

#include <algorithm>
#include <cstring>

namespace velqor::capture {

TextBlocks::TextBlocks(std::size_t block_size, std::uint64_t origin)
    : block_size_(std::max<std::size_t>(block_size, 1)), first_block_start_(origin), begin_(origin),
      end_(origin) {}

void TextBlocks::append(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t in_last = blocks_.empty() ? block_size_
                                              : std::size_t(end_ - first_block_start_) -
                                                    (blocks_.size() - 1) * block_size_;
        if (in_last == block_size_) {
            // The last block is full (sealed from now on) or there is none: a new one, small at
            // first.
            blocks_.push_back({});
            in_last = 0;
        }
        Block& last = blocks_.back();
        const std::size_t take = std::min(bytes.size(), block_size_ - in_last);
        if (in_last + take > last.capacity) {
            // Doubling up to the block size: each byte is copied a bounded number of times.
            std::size_t capacity = std::max<std::size_t>(last.capacity * 2, 256);
            capacity = std::min(std::max(capacity, in_last + take), block_size_);
            auto grown = std::make_unique<char[]>(capacity);
            if (in_last > 0)
                std::memcpy(grown.get(), last.bytes.get(), in_last);
            last.bytes = std::move(grown);
            last.capacity = capacity;
        }
        std::memcpy(last.bytes.get() + in_last, bytes.data(), take);
        end_ += take;
        bytes.remove_prefix(take);
    }
}

void TextBlocks::drop_before(std::uint64_t offset) {
    begin_ = std::clamp(offset, begin_, end_);
    // A block goes once all of it lies before begin_ (a block being filled never does: its end
    // lies after end_).
    while (!blocks_.empty() && first_block_start_ + block_size_ <= begin_) {
        blocks_.pop_front();
        first_block_start_ += block_size_;
    }
}

std::string_view TextBlocks::view(std::uint64_t from, std::uint64_t to,
                                  std::string& scratch) const {
    if (from >= to)
        return {};
    if (block_of(from) == block_of(to - 1)) {
        std::string_view result;
        for_each_piece(from, to, [&](std::string_view piece) { result = piece; });
        return result;
    }
    scratch.clear();
    scratch.reserve(std::size_t(to - from));
    for_each_piece(from, to, [&](std::string_view piece) { scratch.append(piece); });
    return scratch;
}

char TextBlocks::at(std::uint64_t offset) const {
    const std::size_t at = std::size_t((offset - first_block_start_) % block_size_);
    return blocks_[block_of(offset)].bytes[at];
}

std::size_t TextBlocks::bytes_used() const {
    std::size_t used = sizeof(*this);
    for (const Block& block : blocks_)
        used += block.capacity + sizeof(Block);
    return used;
}

} // namespace velqor::capture
