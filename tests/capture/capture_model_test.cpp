// The capture store beside a naive reference model, driven by a seeded random walk: pieces of
// text cut at any byte (inside UTF-8 characters and lines, with bytes that are no UTF-8, NULs,
// tabs), colours and arrivals at any offset of a piece (also out of order or past its end),
// dropping the oldest lines, clearing, history limits coming and going, the filter's hidden
// flags and the rule-hits cache, all with blocks of a few bytes so that lines cross blocks all
// the time. After every step every line must agree: text, colours, arrival, flags, the count
// and the number of the first line.
//
// The model keeps a vector of lines, each its text with a colour per byte. It repairs UTF-8 from
// a table of every valid sequence and its prefixes, built by encoding every code point, so it
// shares no code with the store. VELQOR_MODEL_SEED replays a failure with the seed it printed;
// VELQOR_MODEL_STEPS sets the length (20 000 steps by default).
#include "capture/capture_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velqor::capture {
namespace {

// Every valid UTF-8 sequence, and every proper prefix of one, as (length << 32 | bytes).
class Utf8Table {
public:
    Utf8Table() {
        for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            const std::string bytes = encode(cp);
            for (std::size_t length = 1; length < bytes.size(); ++length)
                prefixes_.push_back(key(bytes.substr(0, length)));
            whole_.push_back(key(bytes));
        }
        for (auto* keys : {&prefixes_, &whole_}) {
            std::sort(keys->begin(), keys->end());
            keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
        }
    }
    bool whole(std::string_view bytes) const {
        return std::binary_search(whole_.begin(), whole_.end(), key(bytes));
    }
    bool prefix(std::string_view bytes) const {
        return std::binary_search(prefixes_.begin(), prefixes_.end(), key(bytes));
    }

private:
    static std::string encode(std::uint32_t cp) {
        std::string out;
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
        return out;
    }
    static std::uint64_t key(std::string_view bytes) {
        std::uint64_t packed = 0;
        for (const char c : bytes)
            packed = packed << 8 | static_cast<unsigned char>(c);
        return std::uint64_t(bytes.size()) << 32 | packed;
    }
    std::vector<std::uint64_t> prefixes_;
    std::vector<std::uint64_t> whole_;
};

const Utf8Table& utf8_table() {
    static const Utf8Table table;
    return table;
}

struct ModelLine {
    std::string text;
    std::vector<std::uint8_t> colours;                     // one per byte of text
    std::uint8_t start_colour = ColourRun::default_colour; // at its first byte (or LF)
    std::int64_t arrived_ms = 0;
    bool closed = false;
    bool hidden = false;
    std::optional<std::uint8_t> hits;
};

struct Model {
    std::deque<ModelLine> lines;
    std::uint64_t first_line = 0;
    std::uint8_t colour = ColourRun::default_colour;
    std::int64_t arrived_ms = 0;
    std::size_t limit = 0;

    void append(std::string_view raw, std::vector<PieceColour> colours,
                std::vector<LineArrival> arrivals) {
        // The store's contract for offsets: in order, inside the piece.
        std::size_t floor = 0;
        for (PieceColour& c : colours)
            floor = c.offset = std::clamp(c.offset, floor, raw.size());
        floor = 0;
        for (LineArrival& a : arrivals)
            floor = a.offset = std::clamp(a.offset, floor, raw.size());

        // Repair: each byte of the piece belongs to a unit that starts at `start_of[i]` in the
        // repaired text.
        std::string text;
        std::vector<std::size_t> start_of(raw.size() + 1);
        for (std::size_t i = 0; i < raw.size();) {
            std::size_t length = 0;
            bool valid = false;
            for (std::size_t k = 1; k <= 4 && i + k <= raw.size(); ++k) {
                if (utf8_table().whole(raw.substr(i, k))) {
                    length = k;
                    valid = true;
                    break;
                }
                if (utf8_table().prefix(raw.substr(i, k)))
                    length = k;
                else
                    break;
            }
            length = std::max<std::size_t>(length, 1);
            for (std::size_t k = 0; k < length; ++k)
                start_of[i + k] = text.size();
            text += valid ? std::string(raw.substr(i, length)) : std::string("\xEF\xBF\xBD");
            i += length;
        }
        start_of[raw.size()] = text.size();

        // The colour and arrival of every byte of the repaired text.
        std::vector<std::uint8_t> colour_of(text.size() + 1);
        std::vector<std::int64_t> arrival_of(text.size() + 1);
        std::size_t c = 0, a = 0;
        for (std::size_t j = 0; j <= text.size(); ++j) {
            while (c < colours.size() && start_of[colours[c].offset] <= j)
                colour = colours[c++].colour;
            while (a < arrivals.size() && start_of[arrivals[a].offset] <= j)
                arrived_ms = arrivals[a++].arrived_ms;
            colour_of[j] = colour;
            arrival_of[j] = arrived_ms;
        }

        for (std::size_t j = 0; j < text.size(); ++j) {
            if (lines.empty() || lines.back().closed) {
                lines.push_back({});
                lines.back().start_colour = colour_of[j];
                lines.back().arrived_ms = arrival_of[j];
            }
            ModelLine& line = lines.back();
            if (text[j] == '\n') {
                line.closed = true;
            } else {
                line.text += text[j];
                line.colours.push_back(colour_of[j]);
            }
        }
        apply_limit();
    }
    void drop(std::size_t count) {
        count = std::min(count, lines.size());
        lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(count));
        first_line += count;
    }
    void apply_limit() {
        if (limit != 0 && lines.size() > limit)
            drop(lines.size() - limit);
    }
    void clear() {
        first_line += lines.size();
        lines.clear();
    }
};

std::vector<ColourRun> expected_runs(const ModelLine& line, std::size_t from, std::size_t to) {
    std::vector<ColourRun> runs{
        {from, from < line.text.size() ? line.colours[from] : line.start_colour}};
    for (std::size_t k = from + 1; k < to; ++k)
        if (line.colours[k] != line.colours[k - 1])
            runs.push_back({k, line.colours[k]});
    return runs;
}

std::string shown(const std::vector<ColourRun>& runs) {
    std::string text;
    for (const ColourRun& run : runs)
        text += std::to_string(run.offset) + ":" + std::to_string(run.colour) + " ";
    return text;
}

// Where the store and the model first differ, or nothing.
std::string difference(const CaptureStore& store, const Model& model) {
    std::ostringstream out;
    if (store.line_count() != model.lines.size() || store.first_line() != model.first_line) {
        out << "lines " << store.line_count() << " from " << store.first_line() << ", model "
            << model.lines.size() << " from " << model.first_line;
        return out.str();
    }
    if (store.last_line_open() != (!model.lines.empty() && !model.lines.back().closed))
        return "the last line's open state differs";
    std::string scratch;
    for (std::size_t i = 0; i < model.lines.size(); ++i) {
        const ModelLine& line = model.lines[i];
        const std::string text = store.text(i);
        if (text != line.text || store.text_view(i, scratch) != line.text ||
            store.length(i) != line.text.size())
            out << "text '" << text << "', model '" << line.text << "'";
        else if (store.runs(i) != expected_runs(line, 0, line.text.size()))
            out << "colours " << shown(store.runs(i)) << ", model "
                << shown(expected_runs(line, 0, line.text.size()));
        else if (line.text.size() > 2 && store.runs(i, 1, line.text.size() - 1) !=
                                             expected_runs(line, 1, line.text.size() - 1))
            out << "colours of a part differ";
        else if (store.arrived_ms(i) != line.arrived_ms)
            out << "arrival " << store.arrived_ms(i) << ", model " << line.arrived_ms;
        else if (store.ascii(i) != std::all_of(line.text.begin(), line.text.end(),
                                               [](char c) { return (c & 0x80) == 0; }))
            out << "ASCII flag differs";
        else if (store.hidden(i) != line.hidden)
            out << "hidden flag differs";
        else if (store.rule_hits(i) != line.hits)
            out << "rule hits differ";
        else
            continue;
        out << " (line " << i << ")";
        return out.str();
    }
    return {};
}

// Text made of what a device sends and what a broken one might.
const std::vector<std::string> fragments = {
    "a",
    "bc",
    "Hello, device",
    " ",
    "\t",
    "\n",
    "\n",
    "\n",
    "\r",
    std::string(1, '\0'),
    "\xC3\xA9",                                     // é
    "\xE4\xB8\xAD\xE6\x96\x87",                     // CJK
    "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", // a ZWJ emoji sequence
    "e\xCC\x81\xCC\xA3",                            // combining marks
    "\xFF",
    "\xC0\xAF",
    "\x80",
    "\xED\xA0\x80",
    "\xE4\xB8",
    "\xF4\x90\x80\x80",
    "\xF0\x9F",
};

struct Walk {
    std::uint32_t seed;
    std::size_t block_size;
    int steps;
};

// An environment variable's value, if set (MSVC deprecates std::getenv).
std::optional<std::string> environment(const char* name) {
#ifdef _MSC_VER
    char* value = nullptr;
    std::size_t size = 0;
    if (_dupenv_s(&value, &size, name) != 0 || value == nullptr)
        return std::nullopt;
    std::string result(value);
    std::free(value);
    return result;
#else
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

class CaptureModel : public testing::TestWithParam<Walk> {};

TEST_P(CaptureModel, StoreAgreesWithTheModel) {
    Walk walk = GetParam();
    if (const auto seed = environment("VELQOR_MODEL_SEED"))
        walk.seed = std::uint32_t(std::stoul(*seed));
    if (const auto steps = environment("VELQOR_MODEL_STEPS"))
        walk.steps = std::stoi(*steps);
    std::mt19937 random(walk.seed);
    auto below = [&](std::size_t n) { return std::size_t(random() % n); };

    CaptureStore store(walk.block_size);
    Model model;
    std::string held; // the rest of a piece cut earlier, sent first next time
    std::int64_t clock = 1'700'000'000'000;
    std::vector<std::string> history;

    for (int step = 0; step < walk.steps; ++step) {
        const std::size_t roll = below(1000);
        std::ostringstream what;
        what << "nothing";
        if (roll < 580) {
            std::string piece = held;
            for (std::size_t n = below(12); n > 0; --n)
                piece += fragments[below(fragments.size())];
            const std::size_t cut = below(piece.size() + 1);
            held = piece.substr(cut);
            piece.resize(cut);
            std::vector<PieceColour> colours;
            for (std::size_t n = below(4); n > 0; --n) {
                const std::uint8_t colour = below(5) == 0 ? 255 : std::uint8_t(below(16));
                colours.push_back({below(piece.size() + 2), colour});
            }
            if (below(8) != 0)
                std::sort(colours.begin(), colours.end(),
                          [](auto& x, auto& y) { return x.offset < y.offset; });
            std::vector<LineArrival> arrivals;
            for (std::size_t n = below(4); n > 0; --n) {
                clock += below(10) == 0
                             ? -std::int64_t(below(100000))
                             : std::int64_t(below(3) == 0 ? below(1u << 30) : below(200));
                arrivals.push_back({below(piece.size() + 2), clock});
            }
            if (below(8) != 0)
                std::sort(arrivals.begin(), arrivals.end(),
                          [](auto& x, auto& y) { return x.offset < y.offset; });
            what.str("");
            what << "append " << piece.size() << " bytes, " << colours.size() << " colours, "
                 << arrivals.size() << " arrivals";
            store.append(piece, colours, arrivals);
            model.append(piece, colours, arrivals);
        } else if (roll < 630) {
            // Mostly a few lines, now and then many, or all and more.
            const std::size_t kind = below(20);
            const std::size_t count = kind < 17   ? below(4)
                                      : kind < 19 ? below(model.lines.size() + 1)
                                                  : model.lines.size() + below(3);
            what.str("");
            what << "drop " << count;
            store.drop_oldest(count);
            model.drop(count);
        } else if (roll < 633) {
            what.str("");
            what << "clear";
            const bool check_taken = below(2) == 0;
            const Model before = model;
            CaptureStore taken = store.take();
            model.clear();
            if (check_taken) {
                const std::string taken_differs = difference(taken, before);
                ASSERT_EQ(taken_differs, "")
                    << "the store taken at step " << step << " (seed " << walk.seed << ")";
            }
            if (below(2) == 0)
                std::thread([gone = std::move(taken)] {}).join();
        } else if (roll < 660) {
            const std::size_t limit = below(3) == 0 ? 0 : 1 + below(300);
            what.str("");
            what << "limit " << limit;
            store.set_limit(limit);
            model.limit = limit;
            model.apply_limit();
        } else if (roll < 840) {
            if (!model.lines.empty()) {
                const std::size_t i = below(model.lines.size());
                const bool hidden = below(2) == 0;
                what.str("");
                what << "hide " << i << " " << hidden;
                store.set_hidden(i, hidden);
                model.lines[i].hidden = hidden;
            }
        } else if (roll < 970) {
            if (!model.lines.empty()) {
                const std::size_t i = below(model.lines.size());
                const auto hits = std::uint8_t(below(256));
                what.str("");
                what << "rule hits " << i;
                store.set_rule_hits(i, hits);
                model.lines[i].hits = hits;
            }
        } else {
            what.str("");
            what << "rules changed";
            store.rules_changed();
            for (ModelLine& line : model.lines)
                line.hits.reset();
        }
        history.push_back(what.str());
        const std::string differs = difference(store, model);
        if (!differs.empty()) {
            std::ostringstream last;
            for (std::size_t h = history.size() > 8 ? history.size() - 8 : 0; h < history.size();
                 ++h)
                last << "\n  " << history[h];
            FAIL() << "step " << step << " (seed " << walk.seed << ", replay with "
                   << "VELQOR_MODEL_SEED=" << walk.seed << ", block " << walk.block_size
                   << " bytes): " << differs << "\nlast steps:" << last.str();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Walks, CaptureModel,
                         testing::Values(Walk{20240601, 16, 20000}, Walk{7, 61, 5000}),
                         [](const testing::TestParamInfo<Walk>& info) {
                             return "Block" + std::to_string(info.param.block_size);
                         });

} // namespace
} // namespace velqor::capture
