// The device's output as one stream: wherever TCP cuts it into reads, the pane shows the same
// text in the same colours. Each read goes through the worker's steps (UTF-8, then the colour
// carry) and each resulting chunk through the pane's splitter on its own.
#include "connection/output_chunk.h"
#include "connection/telnet_thread.h"
#include "core/ansi_colours.h"
#include "core/ansi_stream.h"
#include "core/telnet_connection.h"
#include "core/utf8_stream.h"
#include "pane/output_view.h"
#include "support.h"

#include <QTest>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The chunks the worker emits for the stream `bytes` read in the pieces that `cuts` (ascending
// byte offsets) make, with what is held flushed at the end of the connection.
QStringList chunks_for(std::string_view bytes, const std::vector<std::size_t>& cuts) {
    velqor::Utf8Stream utf8;
    velqor::AnsiStream colours;
    QStringList chunks;
    std::size_t from = 0;
    for (std::size_t to : cuts) {
        chunks << QString::fromStdString(colours.pass(utf8.decode(bytes.substr(from, to - from))));
        from = to;
    }
    chunks << QString::fromStdString(colours.pass(utf8.decode(bytes.substr(from))));
    chunks << QString::fromStdString(colours.flush());
    return chunks;
}

// The pane's plain text (as Save and the session log get it) for `chunks`, each inserted on
// its own.
QString shown_text(const QStringList& chunks) {
    QString out;
    for (const QString& chunk : chunks)
        out += velqor::OutputView::shown_text(chunk);
    return out;
}

// The stream `bytes` cut as `cuts` says, through the worker's steps for the pane: each read
// decoded and split into text and colours (ChunkStream), rendered as render_ansi renders text
// with colour sequences.
QString rendered_chunks(std::string_view bytes, const std::vector<std::size_t>& cuts) {
    velqor::Utf8Stream utf8;
    velqor::ChunkStream stream;
    QString out;
    std::optional<int> last; // the colour of the last tag; none before the first
    const auto render = [&](const velqor::OutputChunk& chunk) {
        for (qsizetype i = 0; i < chunk.runs.size(); ++i) {
            const qsizetype end =
                i + 1 < chunk.runs.size() ? chunk.runs[i + 1].offset : chunk.text.size();
            if (last != chunk.runs[i].colour) {
                last = chunk.runs[i].colour;
                out += u'<';
                if (*last != velqor::ColourRun::default_colour)
                    out += QLatin1StringView(velqor::ansi_colours[*last].code);
                out += u'>';
            }
            out += chunk.text.mid(chunk.runs[i].offset, end - chunk.runs[i].offset);
        }
    };
    std::size_t from = 0;
    for (std::size_t to : cuts) {
        stream.add(QString::fromStdString(utf8.decode(bytes.substr(from, to - from))), 0);
        render(stream.take());
        from = to;
    }
    stream.add(QString::fromStdString(utf8.decode(bytes.substr(from))), 0);
    stream.finish(0);
    render(stream.take());
    return out;
}

// What `chunk` says of its character `i`: the colour and the arrival in effect there.
std::pair<int, qint64> said_of(const velqor::OutputChunk& chunk, qsizetype i) {
    const auto in_effect = [i](const auto& entries) {
        qsizetype at = 0;
        while (at + 1 < entries.size() && entries[at + 1].offset <= i)
            ++at;
        return entries[at];
    };
    return {in_effect(chunk.runs).colour, in_effect(chunk.arrivals).arrived_ms};
}

} // namespace

class TestAnsiStream : public QObject {
    Q_OBJECT

private slots:
    void every_cut_shows_as_one_read_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("device log line")
            << QByteArray("\x1b[90m00000042\x1b[0m \x1b[32mINFO\x1b[0m \x1b[36mvid0\x1b[0m ok\r\n");
        QTest::newRow("colour across lines")
            << QByteArray("\x1b[31mred\r\nstill red\x1b[0m plain\r\n\x1b[97mbright\r\n");
        QTest::newRow("39 and 00 change nothing")
            << QByteArray("\x1b[33ma\x1b[39mb\x1b[00mc\x1b[0md");
        QTest::newRow("not sequences stay text")
            << QByteArray("\x1b[1;31mX\x1b[31My\x1b[mz\x1b\x1b[32mw\x1b[0m");
        QTest::newRow("other decimal digits") // ESC [ ARABIC-INDIC THREE m: removed, no colour
            << QByteArray("\x1b[32mg\x1b[\xd9\xa3m\xc3\xa9\x1b[0m");
        QTest::newRow("ends in a cut sequence") << QByteArray("\x1b[35mm\x1b[3");
        QTest::newRow("ends in a lone escape") << QByteArray("plain\x1b");
        QTest::newRow("CR LF lines") << QByteArray("abc\r\ndef\r\n\r\nghi\r\n");
        QTest::newRow("CR LF in colour") << QByteArray("\x1b[32mok\r\n\x1b[0mplain\r\n");
        QTest::newRow("lone CR and LF") << QByteArray("a\rb\nc\r\rd\n\ne\r");
        QTest::newRow("CR before a sequence") << QByteArray("a\r\x1b[31m\nb\r\x1b[0m");
    }

    void every_cut_shows_as_one_read() {
        QFETCH(QByteArray, stream);
        const std::string_view bytes(stream.constData(), static_cast<std::size_t>(stream.size()));
        const QString expected = render_ansi({QString::fromUtf8(stream)});
        const QString expected_text = shown_text({QString::fromUtf8(stream)});
        QCOMPARE(render_ansi(chunks_for(bytes, {})), expected);
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            const QStringList chunks = chunks_for(bytes, {cut});
            const QString where = u"cut at byte "_s + QString::number(cut) + u": "_s;
            QVERIFY2(render_ansi(chunks) == expected, qPrintable(where + render_ansi(chunks)));
            // A CR LF cut in two must still be one line break, not two.
            QVERIFY2(shown_text(chunks) == expected_text, qPrintable(where + shown_text(chunks)));
        }
        std::vector<std::size_t> every_byte;
        for (std::size_t cut = 1; cut < bytes.size(); ++cut)
            every_byte.push_back(cut);
        QCOMPARE(render_ansi(chunks_for(bytes, every_byte)), expected);
        QCOMPARE(shown_text(chunks_for(bytes, every_byte)), expected_text);

        // The worker's chunks for the pane, split into text and colours where they are read,
        // show the same wherever the stream is cut, with the line breaks as the pane keeps
        // them (a CR LF or a lone CR: one LF).
        const QString expected_split =
            QString(expected).replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
        QCOMPARE(rendered_chunks(bytes, {}), expected_split);
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            const QString split = rendered_chunks(bytes, {cut});
            QVERIFY2(split == expected_split,
                     qPrintable(u"cut at byte %1: %2"_s.arg(cut).arg(split)));
        }
        QCOMPARE(rendered_chunks(bytes, every_byte), expected_split);
    }

    // The longest chunk the worker can emit: the colour in effect put in front, a held colour
    // sequence of the longest length, then a read of max_read_bytes whose first byte completes
    // a 4-byte character held from the read before (two UTF-16 units from one byte).
    void longest_chunk_fits_max_chunk_units() {
        velqor::Utf8Stream utf8;
        velqor::AnsiStream colours;
        const std::string held_sequence =
            "\x1b[" + std::string(velqor::AnsiStream::max_held - 2, '1');
        const std::string first = "\x1b[32mx" + held_sequence + "\xf0\x9f\x98";
        QCOMPARE(colours.pass(utf8.decode(first)), std::string("\x1b[32mx"));
        QCOMPARE(colours.pending(), velqor::AnsiStream::max_held);
        QCOMPARE(utf8.pending(), std::size_t(3));
        const std::string second =
            "\x80" + std::string(velqor::TelnetConnection::max_read_bytes - 1, 'a');
        const QString chunk = QString::fromStdString(colours.pass(utf8.decode(second)));
        QCOMPARE(chunk.size(), TelnetThread::max_chunk_units);
    }

    // A chunk shown in parts (the sessions take turns) shows as the whole chunk: every character
    // in its colour, every line with its arrival; parts end after a line break where they hold
    // one, and a long line's parts never split a character.
    void parts_show_as_the_whole_chunk() {
        velqor::ChunkStream stream;
        stream.add(u"\x1b[31mred\nstill red\x1b[0m plain\n\n"_s, 1000);
        stream.add(u"\x1b[32mlong line \U0001F600\U0001F600\U0001F600 green "_s, 2000);
        stream.add(u"goes on\x1b[0m\nlast"_s, 3000);
        const velqor::OutputChunk whole = stream.take();
        QVERIFY(whole.arrivals.size() >= 5 && whole.runs.size() >= 4);
        for (const qsizetype max_units : {1, 2, 3, 5, 8, 13, 40, 1000}) {
            const QString where = u"parts of at most "_s + QString::number(max_units) + u": "_s;
            QString text;
            for (qsizetype from = 0; from < whole.text.size();) {
                const qsizetype to = velqor::part_end(whole.text, from, max_units);
                QVERIFY2(to > from && (to - from <= max_units || to - from == 2),
                         qPrintable(where + QString::number(to - from)));
                QVERIFY2(!whole.text[to - 1].isHighSurrogate(), qPrintable(where));
                const QStringView span = QStringView(whole.text).mid(from, to - from);
                if (to < whole.text.size() && span.contains(u'\n'))
                    QVERIFY2(span.endsWith(u'\n'), qPrintable(where + span.toString()));
                const velqor::OutputChunk part = velqor::chunk_part(whole, from, to);
                QCOMPARE(part.text, span.toString());
                QCOMPARE(part.runs.first().offset, 0);
                QCOMPARE(part.arrivals.first().offset, 0);
                for (qsizetype i = 0; i < part.text.size(); ++i)
                    QVERIFY2(said_of(part, i) == said_of(whole, from + i),
                             qPrintable(where + u"character "_s + QString::number(from + i)));
                // A line that starts inside the part keeps its own arrival; the colour and
                // arrival in effect where the part starts come first, once.
                QList<velqor::LineArrival> inside;
                for (const velqor::LineArrival& line : whole.arrivals) {
                    if (line.offset > from && line.offset < to)
                        inside.append({line.offset - from, line.arrived_ms});
                }
                QCOMPARE(part.arrivals.mid(1), inside);
                for (qsizetype i = 1; i < part.runs.size(); ++i)
                    QVERIFY(part.runs[i].offset > part.runs[i - 1].offset);
                text += part.text;
                from = to;
            }
            QCOMPARE(text, whole.text);
        }
    }

    // Echoes and event lines come between the device's chunks: they start in the default
    // colour and leave the device's colour as it was.
    void other_chunks_keep_the_default_colour() {
        velqor::AnsiStream colours;
        QStringList chunks;
        chunks << QString::fromStdString(colours.pass("\x1b[31mred "));
        chunks << u"printf\n"_s; // an echoed command
        chunks << QString::fromStdString(colours.pass("more red\x1b[0m done"));
        QCOMPARE(render_ansi(chunks), u"<31>red <>printf\n<31>more red<> done"_s);
    }
};

QTEST_GUILESS_MAIN(TestAnsiStream)
#include "test_ansi_stream.moc"
