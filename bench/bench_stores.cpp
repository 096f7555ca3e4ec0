// The part "stores": two ways to keep the capture, fed the same stream as the flood part
// (90-byte lines with four colours), each in a process of its own:
//   pane     the pane as it is: the QTextDocument behind a shown QTextEdit, through the real
//            OutputPane (its OutputView and CaptureLayout);
//   compact  CompactStore below, a prototype of a store of our own.
// Both take the chunks the connection worker makes of the stream (text, colour runs, arrivals).
// For each: RSS growth per captured byte, the append rate, dropping the oldest tenth of the
// lines under a limit, Clear. It ships nothing; the figures are in bench/README.md.
#include "bench_common.h"

#include "connection/output_chunk.h"
#include "pane/output_pane.h"
#include "window/app_font.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace bench {
namespace {

// ---- a store of our own ----

// The capture as rows: a line longer than row_units (or with more than 255 colour changes) is
// kept as several rows, the later ones marked as continuing it. Rows live in chunks of one
// mapping each (text, row records, colour runs), so dropping the oldest rows frees whole chunks
// and Clear unmaps them. A row record is 16 bytes; a row's text is 8-bit while it is ASCII and
// UTF-16 from its first other character on; a colour run is 3 bytes (where in the row, which
// colour). Rows keep their number while older ones are dropped.
class CompactStore {
public:
    static constexpr int row_units = 4096;

    CompactStore() = default;
    CompactStore(const CompactStore&) = delete;
    CompactStore& operator=(const CompactStore&) = delete;
    ~CompactStore() { clear(); }

    // Appends the worker's `chunk`.
    void append(const velqor::OutputChunk& chunk) {
        const QString& text = chunk.text;
        const auto& runs = chunk.runs;
        const auto& arrivals = chunk.arrivals;
        qsizetype arrival = 0;
        const auto arrived_at = [&](qsizetype position) {
            while (arrival + 1 < arrivals.size() && arrivals[arrival + 1].offset <= position)
                ++arrival;
            return arrivals.isEmpty() ? QDateTime::currentMSecsSinceEpoch()
                                      : arrivals[arrival].arrived_ms;
        };
        qsizetype run = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            while (run < runs.size() && runs[run].offset <= i) {
                const int colour = runs[run++].colour;
                colour_ =
                    colour == velqor::ColourRun::default_colour ? 0 : std::uint8_t(colour + 1);
            }
            const char16_t c = text[i].unicode();
            if (velqor::paragraph_break(c)) {
                if (!open_)
                    open_row(arrived_at(i), false);
                row_->flags |= ended;
                open_ = false;
                continue;
            }
            if (!open_)
                open_row(arrived_at(i), false);
            put(c);
        }
        if (limit_ > 0 && rows() > limit_)
            drop_oldest(rows() - limit_);
    }

    // Keeps at most `rows` rows (and the one being written), dropping the oldest; 0: all.
    void set_limit(qint64 rows) {
        limit_ = rows;
        if (limit_ > 0 && this->rows() > limit_)
            drop_oldest(this->rows() - limit_);
    }

    void clear() {
        for (Chunk* chunk : chunks_)
            free_chunk(chunk);
        chunks_.clear();
        first_row_ = next_row_;
        current_ = nullptr;
        row_ = nullptr;
        open_ = false;
    }

    // Rows kept, not counting the one being written.
    qint64 rows() const { return next_row_ - first_row_ - (open_ ? 1 : 0); }
    qint64 first_row() const { return first_row_; }
    qint64 end_row() const { return next_row_; }

    QString row_text(qint64 number) const {
        const auto [chunk, row] = find(number);
        if (!row)
            return {};
        const char* text = chunk->text() + row->text_at;
        if (!(row->flags & wide))
            return QString::fromLatin1(text, row->length);
        QString wide_text(row->length, Qt::Uninitialized);
        std::memcpy(wide_text.data(), text, std::size_t(row->length) * 2);
        return wide_text;
    }

    // (position in the row, colour: 0 the default, 1 + an index of ansi_colours) where the
    // row's colour changes.
    std::vector<std::pair<int, int>> row_runs(qint64 number) const {
        std::vector<std::pair<int, int>> runs;
        const auto [chunk, row] = find(number);
        for (int i = 0; row && i < row->runs; ++i)
            runs.emplace_back(chunk->run_at()[row->run_at + i],
                              chunk->run_colour()[row->run_at + i]);
        return runs;
    }

    qint64 row_arrival(qint64 number) const {
        const auto [chunk, row] = find(number);
        return row ? chunk->base_ms + row->arrived : 0;
    }

private:
    struct Row {
        std::uint32_t text_at; // in the chunk's text, in bytes
        std::uint32_t run_at;  // the first of its runs in the chunk's runs
        std::uint32_t arrived; // ms after the chunk's base_ms
        std::uint16_t length;  // in characters (UTF-16 units)
        std::uint8_t runs;
        std::uint8_t flags;
    };
    static_assert(sizeof(Row) == 16);
    enum Flags : std::uint8_t { wide = 1, continues = 2, ended = 4, hidden = 8, alert = 16 };

    // One mapping: text, then row records, then runs' positions, then runs' colours. Pages
    // not written yet take no memory.
    struct Chunk {
        static constexpr std::size_t text_bytes = 1 << 20;
        static constexpr std::size_t row_capacity = 1 << 14;
        static constexpr std::size_t run_capacity = 1 << 16;
        static constexpr std::size_t bytes =
            text_bytes + row_capacity * sizeof(Row) + run_capacity * 3;

        char* base = nullptr;
        qint64 number = 0;  // of its first row
        qint64 base_ms = 0; // arrival times are kept as an offset from this
        std::uint32_t text_used = 0;
        std::uint32_t rows_used = 0;
        std::uint32_t runs_used = 0;
        std::uint32_t first_kept = 0; // rows before it are dropped

        char* text() const { return base; }
        Row* rows() const { return reinterpret_cast<Row*>(base + text_bytes); }
        std::uint16_t* run_at() const {
            return reinterpret_cast<std::uint16_t*>(base + text_bytes + row_capacity * sizeof(Row));
        }
        std::uint8_t* run_colour() const {
            return reinterpret_cast<std::uint8_t*>(run_at() + run_capacity);
        }
        bool room_for_row() const {
            return text_used + 2 * row_units + 2 <= text_bytes && rows_used < row_capacity &&
                   runs_used + 256 <= run_capacity;
        }
    };

    static void free_chunk(Chunk* chunk) {
        ::munmap(chunk->base, Chunk::bytes);
        delete chunk;
    }

    std::pair<const Chunk*, const Row*> find(qint64 number) const {
        if (number < first_row_ || number >= next_row_)
            return {nullptr, nullptr};
        const auto after =
            std::upper_bound(chunks_.begin(), chunks_.end(), number,
                             [](qint64 n, const Chunk* chunk) { return n < chunk->number; });
        const Chunk* chunk = *(after - 1);
        return {chunk, chunk->rows() + (number - chunk->number)};
    }

    void open_row(qint64 arrived_ms, bool continuing) {
        if (!current_ || !current_->room_for_row()) {
            void* base = ::mmap(nullptr, Chunk::bytes, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (base == MAP_FAILED)
                fail(u"out of memory"_s);
            current_ = new Chunk;
            current_->base = static_cast<char*>(base);
            current_->number = next_row_;
            current_->base_ms = arrived_ms;
            chunks_.push_back(current_);
        }
        row_ = current_->rows() + current_->rows_used++;
        *row_ = {current_->text_used,
                 current_->runs_used,
                 std::uint32_t(std::max<qint64>(0, arrived_ms - current_->base_ms)),
                 0,
                 0,
                 std::uint8_t(continuing ? continues : 0)};
        ++next_row_;
        open_ = true;
        row_colour_ = 0;
    }

    void put(char16_t c) {
        if (row_->length == row_units || (colour_ != row_colour_ && row_->runs == 255)) {
            row_->flags |= ended;
            open_row(current_->base_ms + row_->arrived, true);
        }
        if (colour_ != row_colour_) {
            current_->run_at()[current_->runs_used] = row_->length;
            current_->run_colour()[current_->runs_used] = colour_;
            ++current_->runs_used;
            ++row_->runs;
            row_colour_ = colour_;
        }
        if (!(row_->flags & wide) && c >= 0x80)
            widen();
        if (row_->flags & wide) {
            std::memcpy(current_->text() + current_->text_used, &c, 2);
            current_->text_used += 2;
        } else {
            current_->text()[current_->text_used++] = char(c);
        }
        ++row_->length;
    }

    // The open row's 8-bit text becomes UTF-16, from the last character back, so that no
    // character is overwritten before it is read.
    void widen() {
        char* text = current_->text();
        const std::uint32_t from = row_->text_at;
        const std::uint32_t to = (from + 1) & ~1u;
        for (int i = row_->length - 1; i >= 0; --i) {
            const char16_t c = static_cast<unsigned char>(text[from + std::uint32_t(i)]);
            std::memcpy(text + to + 2 * std::uint32_t(i), &c, 2);
        }
        row_->text_at = to;
        row_->flags |= wide;
        current_->text_used = to + 2 * row_->length;
    }

    // Drops the `count` oldest rows (never the one being written); frees each chunk left
    // without rows.
    void drop_oldest(qint64 count) {
        while (count > 0 && !chunks_.empty()) {
            Chunk* chunk = chunks_.front();
            const bool last = chunk == current_;
            const qint64 kept = qint64(chunk->rows_used - chunk->first_kept) - (last && open_);
            const qint64 taken = std::min(count, kept);
            chunk->first_kept += std::uint32_t(taken);
            first_row_ += taken;
            count -= taken;
            if (last || chunk->first_kept < chunk->rows_used)
                break;
            free_chunk(chunk);
            chunks_.pop_front();
        }
    }

    std::deque<Chunk*> chunks_;
    Chunk* current_ = nullptr; // the last chunk
    Row* row_ = nullptr;       // the last row
    qint64 first_row_ = 0;
    qint64 next_row_ = 0;
    qint64 limit_ = 0;
    bool open_ = false; // the last row takes the next character
    std::uint8_t colour_ = 0;
    std::uint8_t row_colour_ = 0; // in effect at the end of the open row
};

// ---- the stream ----

constexpr int line_bytes = 90;
constexpr qsizetype read_bytes = 64 * 1024; // what the worker reads at most at a time

// Line `index` of the simulator's flood, as it sends it.
std::string flood_line(std::uint32_t index) {
    char head[96];
    std::snprintf(head, sizeof head,
                  "\x1b[90m%08u\x1b[0m \x1b[32mINFO\x1b[0m \x1b[36mvid0\x1b[0m frame ok ",
                  index % 100000000);
    std::string line = head;
    for (std::uint32_t k = 0; line.size() + 2 < line_bytes; ++k)
        line += static_cast<char>('a' + (index + k) % 26);
    return line + "\r\n";
}

// The same line as the pane shows it.
QString shown_line(std::uint32_t index) {
    return velqor::styled_chunk(QString::fromStdString(flood_line(index))).text.trimmed();
}

// The flood cut into reads as the worker gets them, and made into chunks as it makes them:
// text and colour runs, the colour carried across reads, when each line arrived.
class Flood {
public:
    explicit Flood(qint64 bytes) : lines_(bytes / line_bytes) {}
    qint64 bytes() const { return lines_ * line_bytes; }
    qint64 lines() const { return lines_; }

    // The next chunk, false at the end.
    bool next(velqor::OutputChunk& chunk) {
        while (qsizetype(pending_.size()) < read_bytes && index_ < lines_)
            pending_ += flood_line(std::uint32_t(index_++));
        if (pending_.empty())
            return false;
        const std::size_t n = std::min<std::size_t>(pending_.size(), read_bytes);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        chunks_.add(QString::fromStdString(pending_.substr(0, n)), now);
        pending_.erase(0, n);
        if (pending_.empty() && index_ == lines_)
            chunks_.finish(now);
        chunk = chunks_.take();
        return true;
    }

private:
    qint64 lines_;
    qint64 index_ = 0;
    std::string pending_;
    velqor::ChunkStream chunks_;
};

// ---- one store in this process ----

struct StoreFigures {
    double rss_per_byte = 0;
    double append_mb_s = 0;
    double last_tenth_mb_s = 0; // over the last tenth of the stream
    double drop_ms = 0;         // dropping the oldest tenth of the lines
    double limited_mb_s = 0;    // appending a tenth more with the limit in force
    double clear_ms = 0;
    double clear_stall_ms = 0;  // worst event loop stall in the second after Clear
    double rss_after_clear = 0; // above the start, MB
    double rss_at_start = 0;    // MB
};

// What each store does, the same way for both.
struct Store {
    std::function<void(const velqor::OutputChunk&)> append;
    std::function<qint64()> lines;                  // kept, complete
    std::function<QString(qint64)> last_lines_text; // the line `n` lines before the newest
    std::function<void(qint64)> limit;
    std::function<void()> clear;
};

// Appends `flood` to `store`; returns the seconds the appends took in all, and in
// `last_tenth_seconds` those of its last tenth.
double append_all(Store& store, Flood& flood, double* last_tenth_seconds = nullptr);

StoreFigures measure(Store& store, qint64 bytes) {
    StoreFigures f;
    QTest::qWait(200);
    f.rss_at_start = rss_mb();
    Flood flood(bytes);
    double last_tenth_seconds = 0;
    const double seconds = append_all(store, flood, &last_tenth_seconds);
    QTest::qWait(100);
    f.rss_per_byte = (rss_mb() - f.rss_at_start) * 1e6 / double(flood.bytes());
    f.append_mb_s = double(flood.bytes()) / 1e6 / seconds;
    f.last_tenth_mb_s = double(flood.bytes() / 10) / 1e6 / last_tenth_seconds;
    // What it holds is what was sent.
    const qint64 lines = store.lines();
    if (lines != flood.lines() ||
        store.last_lines_text(0) != shown_line(std::uint32_t(lines - 1)) ||
        store.last_lines_text(lines / 2) != shown_line(std::uint32_t(lines - 1 - lines / 2)))
        fail(u"the store does not give back the lines it was given"_s);

    QElapsedTimer clock;
    clock.start();
    store.limit(lines - lines / 10);
    f.drop_ms = clock.nsecsElapsed() / 1e6;
    if (store.lines() != lines - lines / 10 ||
        store.last_lines_text(0) != shown_line(std::uint32_t(lines - 1)))
        fail(u"the store did not drop the oldest tenth"_s);
    QTest::qWait(100);
    Flood more(bytes / 10); // its lines count from 0 again
    f.limited_mb_s = double(more.bytes()) / 1e6 / append_all(store, more);
    if (store.lines() != lines - lines / 10 ||
        store.last_lines_text(0) != shown_line(std::uint32_t(more.lines() - 1)))
        fail(u"the store did not keep to its limit"_s);
    QTest::qWait(100);

    const StallMeter stalls;
    clock.restart();
    store.clear();
    f.clear_ms = clock.nsecsElapsed() / 1e6;
    QTest::qWait(1000);
    f.clear_stall_ms = stalls.worst_ms();
    if (store.lines() != 0)
        fail(u"the store kept lines after Clear"_s);
    f.rss_after_clear = rss_mb() - f.rss_at_start;
    return f;
}

double append_all(Store& store, Flood& flood, double* last_tenth_seconds) {
    const qint64 tenth_from = flood.bytes() - flood.bytes() / 10;
    qint64 appended = 0;
    double seconds = 0;
    velqor::OutputChunk chunk;
    while (flood.next(chunk)) {
        QElapsedTimer clock;
        clock.start();
        store.append(chunk);
        const double s = clock.nsecsElapsed() / 1e9;
        seconds += s;
        if (last_tenth_seconds && appended >= tenth_from)
            *last_tenth_seconds += s;
        appended += read_bytes;            // the chunks' bytes on the wire
        QCoreApplication::processEvents(); // repaints, not counted
    }
    return seconds;
}

} // namespace

// Prints "<figure> ..." for one store, measured in this process.
void run_store_child(const QString& which, qint64 bytes) {
    StoreFigures f;
    if (which == u"pane"_s) {
        QTextEdit edit;
        edit.resize(800, 500);
        edit.show();
        velqor::OutputPane pane(&edit, QColor(204, 204, 204), velqor::fixed_width_font());
        QTextDocument& document = *edit.document();
        Store store;
        store.append = [&](const velqor::OutputChunk& chunk) { pane.append(chunk); };
        // The last paragraph is the empty one after the last line break.
        store.lines = [&] { return qint64(document.blockCount() - 1); };
        store.last_lines_text = [&](qint64 n) {
            return document.findBlockByNumber(int(document.blockCount() - 2 - n)).text();
        };
        store.limit = [&](qint64 lines) { pane.set_history_limit(int(lines)); };
        store.clear = [&] { pane.clear(); };
        f = measure(store, bytes);
    } else {
        CompactStore compact;
        Store store;
        store.append = [&](const velqor::OutputChunk& chunk) { compact.append(chunk); };
        store.lines = [&] { return compact.rows(); };
        store.last_lines_text = [&](qint64 n) {
            return compact.row_text(compact.end_row() - 1 - n);
        };
        store.limit = [&](qint64 lines) { compact.set_limit(lines); };
        store.clear = [&] { compact.clear(); };
        f = measure(store, bytes);
    }
    std::printf("%.4f %.3f %.3f %.2f %.2f %.2f %.1f %.1f %.3f", f.rss_per_byte, f.append_mb_s,
                f.last_tenth_mb_s, f.drop_ms, f.clear_ms, f.clear_stall_ms, f.rss_after_clear,
                f.rss_at_start, f.limited_mb_s);
}

void run_stores(const QList<qint64>& sizes) {
    for (const qint64 bytes : sizes) {
        for (const QString& which : {u"pane"_s, u"compact"_s}) {
            QProcess child;
            child.setStandardErrorFile(QProcess::nullDevice());
            child.start(QCoreApplication::applicationFilePath(),
                        {u"--child"_s, u"store-"_s + which, u"--store-mb"_s,
                         QString::number(bytes / 1'000'000)});
            if (!child.waitForFinished(1'800'000) || child.exitCode() != 0)
                fail(u"the store "_s + which + u" failed"_s);
            const QStringList v = QString::fromUtf8(child.readAllStandardOutput()).split(u' ');
            if (v.size() != 9)
                fail(u"the store "_s + which + u" gave no figures"_s);
            const QString name =
                u"store "_s + which + u", "_s + QString::number(bytes / 1'000'000) + u" MB"_s;
            row(name, u"RSS growth per captured byte (RSS at the start)"_s,
                fixed(v[0].toDouble(), 2) + u" B ("_s + v[7] + u" MB)"_s);
            row(name, u"append rate: all / the last tenth"_s,
                fixed(v[1].toDouble(), 1) + u" / "_s + fixed(v[2].toDouble(), 1) + u" MB/s"_s);
            row(name, u"drop the oldest 10 % of the lines (the limit lowered)"_s, v[3] + u" ms"_s);
            row(name, u"append a tenth more at the limit (each append drops as many lines)"_s,
                fixed(v[8].toDouble(), 1) + u" MB/s"_s);
            row(name,
                u"Clear: the call / worst stall, the call and the second after / RSS left "
                u"above the start"_s,
                v[4] + u" / "_s + v[5] + u" ms / "_s + v[6] + u" MB"_s);
        }
    }
}

} // namespace bench
