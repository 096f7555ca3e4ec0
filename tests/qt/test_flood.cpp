// A flood of known lines through the real window: everything arrives, in order and in its
// colours, while the worker holds back what the window has not shown yet.
#include "pane/capture_layout.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

constexpr int line_bytes = 90;

// Line `index` of the simulator's flood as the pane shows it: its colour sequences and CR LF
// taken out.
QString flood_line(int index) {
    QString line = QString::asprintf("%08d INFO vid0 frame ok ", index);
    for (int k = 0; line.size() < 61; ++k)
        line += QChar(u'a' + (index + k) % 26);
    return line;
}

// `text` without colour sequences. Where a read ended inside a sequence, its two parts show as
// text (each chunk is split on its own), next to each other.
QString without_sequences(QString text) {
    static const QRegularExpression sequence(u"\x1b\\[\\d+m"_s);
    return text.remove(sequence);
}

// The pane's last line that is not empty, without colour sequences.
QString last_line(const WindowDriver& driver) {
    QTextBlock block = driver.output_view()->document()->lastBlock();
    while (block.isValid() && block.text().isEmpty())
        block = block.previous();
    return without_sequences(block.text());
}

// The pane's line `block` with its colours: "{#666666}00000007{#dcdfe4} {#0dbc79}INFO...".
QString rendered(const QTextBlock& block) {
    const auto* layout =
        qobject_cast<const velqor::CaptureLayout*>(block.document()->documentLayout());
    QString out;
    QColor last;
    const QString text = block.text();
    for (int i = 0; i < text.size(); ++i) {
        const QColor colour = layout->colour_at(block.position() + i);
        if (out.isEmpty() || colour != last)
            out += u'{' + colour.name() + u'}';
        last = colour;
        out += text[i];
    }
    return out;
}

// How line `index` must look: grey counter, green INFO, cyan vid0, the rest in `plain`.
QString expected_rendering(int index, const QString& plain) {
    const QString line = flood_line(index);
    const QString back = u'{' + plain + u'}';
    return u"{#666666}"_s + line.left(8) + back + u" {#0dbc79}INFO"_s + back + u" {#11a8cd}vid0"_s +
           back + line.mid(18);
}

// The most text the worker may have emitted that the window has not shown: one chunk, which
// holds at most its read-ahead and one read more.
constexpr qsizetype unshown_bound =
    TelnetThread::max_unshown_output + TelnetThread::max_handed_over;

} // namespace

class TestFlood : public QObject {
    Q_OBJECT

private slots:
    void flood_arrives_whole_in_order_and_coloured_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("segment_lines");
        QTest::newRow("64 KB writes") << 33'333 << false;          // about 3 MB
        QTest::newRow("a TCP segment per line") << 11'111 << true; // about 1 MB
    }

    void flood_arrives_whole_in_order_and_coloured() {
        QFETCH(int, lines);
        QFETCH(bool, segment_lines);
        QStringList arguments{u"--mode"_s, u"flood"_s, u"--bytes"_s,
                              QString::number(lines * line_bytes)};
        if (segment_lines)
            arguments << u"--segment-lines"_s;
        DeviceSim sim(arguments);
        QVERIFY(sim.started());
        PrivateStorage storage;
        ModalWatcher modals;
        auto window = std::make_unique<Window>();
        WindowDriver driver{*window};
        window->show();
        // Where each chunk went: the window inserts every chunk as one edit.
        QSet<int> chunk_starts; // block numbers
        QTextDocument* pane_document = driver.output_view()->document();
        connect(pane_document, &QTextDocument::contentsChange, this, [&](int from, int, int added) {
            if (added > 0)
                chunk_starts << pane_document->findBlock(from).blockNumber();
        });
        driver.connect_to(sim.port());
        // The worker itself: how much output it handed over that the window has not shown yet.
        TelnetThread* worker = driver.window().telnet_thread;
        QVERIFY(worker);

        // The window is busy (no events): the worker reads until it has handed over more than
        // the window may be behind by, then waits.
        QDeadlineTimer deadline(20000);
        while (worker->unshown_output() == 0 && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY2(worker->unshown_output() > 0, "the worker handed nothing over");
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // room to overrun, if it would
        QCOMPARE_LE(worker->unshown_output(), unshown_bound);

        const QString last = flood_line(lines - 1);
        qsizetype most_unshown = 0;
        QVERIFY(wait_until(
            [&] {
                most_unshown = std::max(most_unshown, worker->unshown_output());
                return last_line(driver) == last;
            },
            120000));
        QCOMPARE_LE(most_unshown, unshown_bound);

        // Every line complete and in order.
        QStringList shown;
        QList<QTextBlock> blocks;
        for (QTextBlock block = pane_document->begin(); block.isValid(); block = block.next()) {
            if (!block.text().isEmpty()) {
                shown << without_sequences(block.text());
                blocks << block;
            }
        }
        QStringList expected;
        for (int i = 0; i < lines; ++i)
            expected << flood_line(i);
        QCOMPARE(shown, expected);

        // Every line in its colours, except those a read ended in: each chunk starts in the
        // default colour, so a line cut there may lose a colour.
        const QString plain = QColor(driver.window().default_text_color).name(); // the theme's
        int checked = 0;
        for (int i = 0; i < lines; ++i) {
            if (chunk_starts.contains(blocks[i].blockNumber()))
                continue;
            QCOMPARE(rendered(blocks[i]), expected_rendering(i, plain));
            ++checked;
        }
        QVERIFY2(checked > lines / 2, qPrintable(u"only %1 lines checked"_s.arg(checked)));
        QVERIFY(modals.boxes.isEmpty());
    }
};

QTEST_MAIN(TestFlood)
#include "test_flood.moc"
