// Sessions share the window's time for their output: a long output is shown a part at a time,
// the sessions taking turns, so the window answers meanwhile and one flooding device doesn't
// hold back another's lines; nothing is lost, doubled or reordered on the way.
#include "files/text_files.h"
#include "pane/filter_bar.h"
#include "pane/find_bar.h"
#include "pane/output_pane.h"
#include "session/device_session.h"
#include "session/output_turns.h"
#include "support.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using velqor::DeviceSession;

namespace {

// A session showing its capture in a pane of its own, its output in `turns`.
struct Tab {
    explicit Tab(velqor::OutputTurns* turns)
        : session(std::make_unique<DeviceSession>(&text, QColor(Qt::white), QFont(), turns)) {
        // The pane's bars and hint go where the window puts them; here, under the pane.
        velqor::OutputPane* pane = session->pane();
        const QList<QWidget*> parts = {pane->find_bar(), pane->filter_bar(), pane->holding_hint()};
        for (QWidget* part : parts)
            part->setParent(&text);
    }
    QTextEdit text;
    std::unique_ptr<DeviceSession> session;
    QString shown() const { return session->pane()->plain_text(); }
};

// `count` lines, coloured, each naming `device`: long enough for many parts.
velqor::OutputChunk long_output(const QString& device, int count) {
    return velqor::styled_chunk(numbered_lines(count).replace(u"line"_s, device));
}

} // namespace

class TestOutputTurns : public QObject {
    Q_OBJECT

private slots:
    // Two sessions given a long output each: the event loop runs before either is all shown,
    // neither is shown whole before the other has begun, and both end whole and in order. A
    // third session closed while its output waits drops out of the turns.
    void sessions_take_turns() {
        velqor::OutputTurns turns;
        Tab a(&turns), b(&turns);
        auto c = std::make_unique<Tab>(&turns);
        const velqor::OutputChunk for_a = long_output(u"alpha"_s, 20000);
        const velqor::OutputChunk for_b = long_output(u"beta"_s, 20000);
        QVERIFY(for_a.text.size() > 20 * velqor::OutputTurns::part_units);

        QString b_when_a_ended, a_when_b_ended;
        QObject::connect(a.text.document(), &QTextDocument::contentsChanged, &a.text, [&] {
            if (b_when_a_ended.isNull() && a.shown().size() == for_a.text.size())
                b_when_a_ended = b.shown();
        });
        QObject::connect(b.text.document(), &QTextDocument::contentsChanged, &b.text, [&] {
            if (a_when_b_ended.isNull() && b.shown().size() == for_b.text.size())
                a_when_b_ended = a.shown();
        });

        a.session->queue(for_a);
        b.session->queue(for_b);
        c->session->queue(long_output(u"gamma"_s, 20000));
        QVERIFY(a.session->output_waiting() && b.session->output_waiting());
        bool answered_while_showing = false;
        QTimer::singleShot(0, &a.text, [&] {
            answered_while_showing = a.session->output_waiting() || b.session->output_waiting();
            c.reset(); // a tab closed with its output waiting
        });

        QVERIFY(wait_until(
            [&] { return !a.session->output_waiting() && !b.session->output_waiting(); }, 60000));
        QVERIFY(answered_while_showing);
        QVERIFY2(!b_when_a_ended.isEmpty(), "alpha was shown whole before beta began");
        QVERIFY2(!a_when_b_ended.isEmpty(), "beta was shown whole before alpha began");
        QCOMPARE(a.shown(), for_a.text);
        QCOMPARE(b.shown(), for_b.text);
    }

    // What is shown at once (the window's own lines) comes after what waits; a session log open
    // when its session closes holds what was still waiting.
    void order_and_log_keep_what_waits() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString log_path = folder.filePath(u"session.log"_s);
        velqor::OutputTurns turns;
        auto tab = std::make_unique<Tab>(&turns);
        tab->session->start_log(log_path, false);
        QVERIFY(tab->session->log_open());
        const velqor::OutputChunk waiting = long_output(u"early"_s, 5000);
        tab->session->queue(waiting);
        tab->session->show(velqor::styled_chunk(u"at once\n"_s));
        QCOMPARE(tab->shown(), waiting.text + u"at once\n"_s);
        QVERIFY(!tab->session->output_waiting());

        tab->session->queue(long_output(u"late"_s, 5000));
        QVERIFY(tab->session->output_waiting());
        const QString expected = tab->shown() + long_output(u"late"_s, 5000).text;
        tab.reset();
        QCOMPARE(read_file(log_path), velqor::platform_text(expected));
    }
};

QTEST_MAIN(TestOutputTurns)
#include "test_output_turns.moc"
