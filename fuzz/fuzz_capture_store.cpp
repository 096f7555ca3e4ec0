// Fuzzes the capture store: a fuzzed sequence of appends (any bytes, cut anywhere, with colours
// and arrivals at fuzzed offsets), drops, limits, clears and flag changes, with blocks of a
// fuzzed small size. After every step the store must hold itself together: every line valid
// UTF-8 without a line break, the lines' lengths adding up to the text kept, colour runs in
// order inside their line, the limit kept, the numbering never going back.
// Input: one byte for the block size (1 to 64), then steps: an operation byte and its operands.
#include "capture/capture_store.h"
#include "capture/utf8_repair.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "capture store: %s\n", what);
        std::abort();
    }
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string bytes(std::size_t count) {
        count = std::min(count, size_ - std::min(at_, size_));
        std::string out(reinterpret_cast<const char*>(data_ + at_), count);
        at_ += count;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void check_store(const velqor::capture::CaptureStore& store, std::uint64_t& first_line) {
    check(store.first_line() >= first_line, "the first line's number went back");
    first_line = store.first_line();
    check(store.limit() == 0 || store.line_count() <= store.limit(), "more lines than the limit");
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < store.line_count(); ++i) {
        const std::string text = store.text(i);
        check(text.size() == store.length(i), "a line's length differs from its text");
        check(velqor::capture::valid_utf8_prefix(text) == text.size(), "a line is no valid UTF-8");
        check(text.find('\n') == std::string::npos, "a line holds a line break");
        const bool open = store.last_line_open() && i + 1 == store.line_count();
        bytes += text.size() + (open ? 0 : 1);
        const std::vector<velqor::capture::ColourRun> runs = store.runs(i);
        check(!runs.empty() && runs.front().offset == 0, "a line's runs don't start at 0");
        for (std::size_t r = 1; r < runs.size(); ++r) {
            check(runs[r].offset > runs[r - 1].offset, "runs out of order");
            check(runs[r].offset < text.size(), "a run past its line");
            check(runs[r].colour != runs[r - 1].colour, "a run that changes nothing");
        }
    }
    check(bytes == store.text_bytes(), "the lines don't add up to the text kept");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    velqor::capture::CaptureStore store(1 + input.byte() % 64);
    std::uint64_t first_line = 0;
    std::int64_t clock = 0;
    while (!input.empty()) {
        const std::uint8_t op = input.byte();
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const std::string text = input.bytes(input.byte());
            std::vector<velqor::capture::PieceColour> colours;
            std::vector<velqor::capture::LineArrival> arrivals;
            for (int n = op / 8 % 4; n > 0; --n)
                colours.push_back({input.byte() % (text.size() + 2), input.byte()});
            for (int n = op / 32 % 4; n > 0; --n)
                arrivals.push_back({input.byte() % (text.size() + 2), clock += input.byte()});
            store.append(text, colours, arrivals);
            break;
        }
        case 4:
            store.drop_oldest(input.byte());
            break;
        case 5:
            store.set_limit(input.byte() % 16);
            break;
        case 6: {
            const velqor::capture::CaptureStore taken = store.take();
            check(store.line_count() == 0 && store.text_bytes() == 0, "take() left lines");
            check(store.first_line() == taken.first_line() + taken.line_count(),
                  "take() broke the numbering");
            break;
        }
        default:
            if (store.line_count() > 0) {
                const std::size_t i = input.byte() % store.line_count();
                store.set_hidden(i, op & 0x10);
                store.set_rule_hits(i, op);
                if (op & 0x20)
                    store.rules_changed();
            }
            break;
        }
        check_store(store, first_line);
    }
    return 0;
}
