// Fuzzes the worker's colour carry: a device stream cut into reads at fuzzed places, each read
// decoded (Utf8Stream) and made self-contained (AnsiStream), each chunk split by the pane's
// splitter on its own, must show the same text in the same colours as the whole stream read at
// once; and so must the chunks the worker hands the pane, split into text and colours as each
// read arrives (ChunkStream), but for their line breaks (a CR LF or a lone CR is one LF there).
// Input: one byte with the number of cuts (0 to 4), one byte per cut, then the stream.
#include "connection/output_chunk.h"
#include "core/ansi_stream.h"
#include "core/utf8_stream.h"
#include "pane/ansi_splitter.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Shown {
    QString text;
    std::vector<std::optional<int>> colors; // one per UTF-16 unit of `text`

    friend bool operator==(const Shown&, const Shown&) = default;
};

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "ansi stream: %s\n", what);
        std::abort();
    }
}

void show(const std::string& chunk, Shown& shown) {
    const QString text = QString::fromStdString(chunk);
    for (const velqor::AnsiSegment& segment : velqor::split_ansi_text(text)) {
        shown.text += text.mid(segment.start, segment.length);
        shown.colors.insert(shown.colors.end(), static_cast<std::size_t>(segment.length),
                            segment.color);
    }
}

// Whether `text` has ESC [ and a run of digit-like bytes too long to be held across a cut.
bool has_overlong_sequence(std::string_view text) {
    for (std::size_t i = text.find("\x1b["); i != std::string_view::npos;
         i = text.find("\x1b[", i + 1)) {
        std::size_t j = i + 2;
        while (j < text.size() &&
               ((text[j] >= '0' && text[j] <= '9') || static_cast<unsigned char>(text[j]) >= 0x80))
            ++j;
        if (j - i >= velqor::AnsiStream::max_held)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t cut_count = std::min<std::size_t>(bytes[0] % 5, size - 1);
    const std::string_view stream(reinterpret_cast<const char*>(bytes) + 1 + cut_count,
                                  size - 1 - cut_count);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < cut_count; ++i)
        cuts.push_back(bytes[1 + i] % (stream.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(stream.size());

    velqor::Utf8Stream utf8;
    velqor::AnsiStream colours;
    Shown pieces;
    std::size_t from = 0;
    for (const std::size_t to : cuts) {
        show(colours.pass(utf8.decode(stream.substr(from, to - from))), pieces);
        check(colours.pending() <= velqor::AnsiStream::max_held, "held tail over its bound");
        from = to;
    }
    show(colours.flush(), pieces);
    check(colours.pending() == 0, "flush left something held");

    velqor::Utf8Stream whole_utf8;
    const std::string whole_text = whole_utf8.decode(stream);
    Shown whole;
    show(whole_text, whole);
    if (!has_overlong_sequence(whole_text))
        check(pieces == whole, "the cut stream shows differently from the whole one");

    // The whole stream with its line breaks as the worker's chunks have them: within a stretch
    // between colour sequences a CR LF's CR goes and a lone CR is an LF; a CR and an LF with a
    // sequence between them stay two line breaks.
    Shown whole_split;
    {
        const QString text = QString::fromStdString(whole_text);
        for (const velqor::AnsiSegment& segment : velqor::split_ansi_text(text)) {
            const QString piece = text.mid(segment.start, segment.length);
            for (qsizetype i = 0; i < piece.size(); ++i) {
                if (piece[i] == u'\r' && i + 1 < piece.size() && piece[i + 1] == u'\n')
                    continue;
                whole_split.text += piece[i] == u'\r' ? QChar(u'\n') : piece[i];
                whole_split.colors.push_back(segment.color);
            }
        }
    }
    velqor::Utf8Stream chunk_utf8;
    velqor::ChunkStream chunks;
    from = 0;
    for (const std::size_t to : cuts) {
        chunks.add(QString::fromStdString(chunk_utf8.decode(stream.substr(from, to - from))), 0);
        from = to;
    }
    chunks.finish(0);
    const velqor::OutputChunk chunk = chunks.take();
    Shown split;
    split.text = chunk.text;
    for (qsizetype i = 0; i < chunk.runs.size(); ++i) {
        const qsizetype end =
            i + 1 < chunk.runs.size() ? chunk.runs[i + 1].offset : chunk.text.size();
        check(end > chunk.runs[i].offset, "an empty colour run");
        const int colour = chunk.runs[i].colour;
        split.colors.insert(split.colors.end(), std::size_t(end - chunk.runs[i].offset),
                            colour == velqor::ColourRun::default_colour
                                ? std::nullopt
                                : std::optional<int>(colour));
    }
    check(split.colors.size() == std::size_t(split.text.size()), "runs and text differ in length");
    if (!has_overlong_sequence(whole_text))
        check(split == whole_split, "the worker's chunks show differently from the whole stream");
    return 0;
}
