// The colour splitter on its own: no widgets, no display.
#include "pane/ansi_splitter.h"

#include <QTest>

using velqor::split_ansi_text;
using namespace Qt::StringLiterals;

namespace {

// Renders the segments as "<code>text" runs, "<>" for the default colour; neighbours of one
// colour are shown as one run.
QString render(const QString& text) {
    QString out;
    bool first = true;
    std::optional<int> last;
    for (const auto& s : split_ansi_text(text)) {
        // `last` starts empty, which equals the default colour; without `first`, "hello" would
        // come out with no leading "<>".
        if (first || last != s.color) {
            first = false;
            const QString code =
                s.color ? QLatin1StringView(velqor::ansi_colours[*s.color].code) : QString();
            out += QLatin1Char('<') + code + QLatin1Char('>');
            last = s.color;
        }
        // Segments are positions in the input, so a removed sequence shows up as a gap between two
        // of them.
        out += text.mid(s.start, s.length);
    }
    return out;
}

// Kept apart from the text that follows because a hex escape in a literal takes in every hex digit
// after it: "\x1bb" would not be an escape and a "b".
const QString esc = QStringLiteral("\x1b");

} // namespace

// splits() runs once for each row of splits_data(), comparing rendered runs; table_colours()
// checks the step from a code to its table entry without any text.
class TestAnsiSplitter : public QObject {
    Q_OBJECT

private slots:
    void splits_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"hello\n"_s << u"<>hello\n"_s;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("red then reset")
            << esc + "[31mred" + esc + "[0m plain" << u"<31>red<> plain"_s;
        QTest::newRow("green OK line") << esc + "[32mOK" + esc + "[0m\r\n" << u"<32>OK<>\r\n"_s;
        QTest::newRow("bright colours") << esc + "[97ma" + esc + "[90mb" << u"<97>a<90>b"_s;
        // The sequence is removed, but its code is compared as text and "00" isn't "0", so red
        // goes on and "b" joins the run of "a".
        QTest::newRow("00 is not 0") << esc + "[31ma" + esc + "[00mb" << u"<31>ab"_s;
        QTest::newRow("39 and 1 change nothing")
            << esc + "[33ma" + esc + "[39mb" + esc + "[1mc" << u"<33>abc"_s;
        QTest::newRow("background 41 ignored") << esc + "[41mx" << u"<>x"_s;
        // Anything but digits between "[" and "m" makes it no sequence: the characters stay, and
        // the colour with them.
        QTest::newRow("semicolons are text") << esc + "[1;31mX"
                                             << "<>" + esc + "[1;31mX";
        QTest::newRow("capital M is text") << esc + "[31Mx"
                                           << "<>" + esc + "[31Mx";
        QTest::newRow("no digits is text") << esc + "[mx"
                                           << "<>" + esc + "[mx";
        QTest::newRow("cut at the end is text") << "a" + esc + "[3"
                                                << "<>a" + esc + "[3";
        // A colour change with no text after it makes no run, hence no closing "<32>".
        QTest::newRow("colour at the very end") << "a" + esc + "[32m"
                                                << "<>a";
        // Other scripts' decimal digits count as digits when a sequence is recognised, but not as
        // the code 31, so the text loses the sequence and stays red.
        QTest::newRow("arabic-indic digits removed, no effect")
            << esc + "[31ma" + esc + QString::fromUtf8("[\u0663\u0661m") + "b" << u"<31>ab"_s;
        QTest::newRow("fullwidth zero is not 0")
            << esc + "[31ma" + esc + QString::fromUtf8("[\uff10m") + "b" << u"<31>ab"_s;
        // This digit takes two UTF-16 units, so both have to be taken together as one digit for
        // the sequence to be removed.
        QTest::newRow("digit beyond the BMP removed")
            << "a" + esc + QString::fromUtf8("[\U0001D7D9m") + "b" << u"<>ab"_s;
        QTest::newRow("escape inside text stays") << "a" + esc + "b"
                                                  << "<>a" + esc + "b";
        // The first escape has no "[" after it and is kept as default-coloured text; the second
        // one starts the sequence.
        QTest::newRow("double escape before sequence") << esc + esc + "[36mc"
                                                       << "<>" + esc + "<36>c";
    }

    void splits() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(render(input), expected);
    }

    void table_colours() {
        using velqor::ColourChange;
        // Codes that set no colour give an invalid QColor, which can't equal the expected ones, so
        // a failed lookup fails the comparison.
        const auto colour = [](std::u16string_view code) {
            const ColourChange change = ColourChange::of(code);
            return change.kind == ColourChange::Kind::set
                       ? velqor::to_qcolor(velqor::ansi_colours[change.index].rgb)
                       : QColor();
        };
        QCOMPARE(colour(u"31"), QColor(205, 49, 49));
        QCOMPARE(colour(u"32"), QColor(13, 188, 121));
        QCOMPARE(colour(u"96"), QColor(41, 184, 219));
        // A leading zero makes a different code, even though its number would be 31.
        QVERIFY(ColourChange::of(u"031").kind == ColourChange::Kind::none);
    }
};

// No application object is created, so nothing tested here may need an event loop.
QTEST_APPLESS_MAIN(TestAnsiSplitter)
#include "test_ansi_splitter.moc"
