// The settings file: its name, the exact bytes written, and what the reader accepts or refuses.
#include "files/settings.h"
#include "log_capture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace velqor;

// Lets LoadedSettings be the type of a test data column, which salvagedOptions_data() and QFETCH
// need. The macro has to stand at global scope, outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(velqor::LoadedSettings)

namespace {

// Opened without the Text flag, so line breaks reach the disk unchanged, and WriteOnly empties a
// file that is already there. The QVERIFY and QCOMPARE macros leave a function with a plain
// return, so this helper has to stay void. The file is closed when the helper returns, before a
// test reads it.
void write_bytes(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Gives the opening brackets alone: nested('[', 3) is "[[[". A caller that wants valid JSON adds
// as many closing ones.
QByteArray nested(char open, int depth) {
    return QByteArray(depth, open);
}

// The file's settings, or nothing when there is no file or it cannot be used.
std::optional<LoadedSettings> read_or_none(const QString& path) {
    const SettingsFile file = read_settings_file(path);
    // Both outcomes become nullopt, so a test that must tell them apart also looks at warnings():
    // a missing file logs none, a refused one logs one.
    if (!file.exists || !file.problem.isEmpty())
        return std::nullopt;
    return file.settings;
}

// Valid settings padded with trailing blanks to exactly `size` bytes.
QByteArray padded(qsizetype size) {
    // This text is 16 bytes long, so padded(1048576) adds 1048560 blanks. A size below 16 would
    // make the blank count negative and can't be met.
    QByteArray content = R"({"last_ip": "a"})";
    return content + QByteArray(size - content.size(), ' ');
}

} // namespace

// Checks the encoder first, then writing and reading through a real file, then what the reader
// makes of handwritten content. Qt Test runs the private slots as tests, feeding each row of a
// "_data" slot to the slot of the same name, with init() before and cleanup() after every row. The
// rows share one temporary folder and one path, so each starts by removing the file the last one
// left. Refusals are judged by the captured log as well as by the returned value.
class SettingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // The same name for each row; init() sets it once the temporary folder is known to be valid.
    QString path;
    // An optional, so that a capture exists just from init() to cleanup() and no row sees messages
    // logged during another.
    std::optional<LogCapture> log;

    // Dereferences the optional, so it may be called only between init() and cleanup().
    QStringList warnings() const { return log->messages("WARNING"); }

private slots:
    void init() {
        QVERIFY(tmp.isValid());
        path = tmp.filePath(QStringLiteral("Velqor_Debug.json"));
        // The folder outlives the rows. Without this, missingFileIsQuiet() would find the file
        // written by the last salvagedOptions() row. The result is ignored because there is often
        // nothing to remove.
        QFile::remove(path);
        log.emplace();
    }

    void cleanup() { log.reset(); }

    void fileName_data() {
        QTest::addColumn<QString>("app_name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two words") << "Velqor Debug"
                                   << "Velqor_Debug.json";
        QTest::newRow("one word") << "Velqor"
                                  << "Velqor.json";
        // White space at the ends is dropped and each inner run, here two blanks, a tab and a
        // blank, becomes a single underscore.
        QTest::newRow("runs and ends of white space") << " \tVelqor  \t Debug\n "
                                                      << "Velqor_Debug.json";
    }

    void fileName() {
        QFETCH(QString, app_name);
        QFETCH(QString, expected);
        QCOMPARE(settings_file_name(app_name), expected);
    }

    // A bare string literal enters a row as a QString, so cells of a QByteArray column have to be
    // spelled out as QByteArray.
    void encode_data() {
        QTest::addColumn<QString>("last_ip");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("address") << "192.168.1.100"
                                 << QByteArray(R"({"last_ip": "192.168.1.100"})");
        QTest::newRow("empty") << QString() << QByteArray(R"({"last_ip": ""})");
        QTest::newRow("quote and backslash")
            << "a\"b\\c" << QByteArray("{\"last_ip\": \"a\\\"b\\\\c\"}");
        QTest::newRow("short escapes")
            << "\b\f\n\r\t" << QByteArray(R"({"last_ip": "\b\f\n\r\t"})");
        // The u""_qs literal carries its length, so the leading U+0000 survives; a plain char
        // literal would end there. DEL is escaped on writing although JSON allows it raw, and the
        // reader takes it either way.
        QTest::newRow("other control characters and DEL")
            << QString(u"\u0000\u0001\u001f\u007f"_qs)
            << QByteArray(R"({"last_ip": "\u0000\u0001\u001f\u007f"})");
        QTest::newRow("non-ASCII in lower-case hex")
            << QString(u"\u00e9\u00ff\uabcd"_qs)
            << QByteArray(R"({"last_ip": "\u00e9\u00ff\uabcd"})");
        // U+1F600 minus 0x10000 is 0xF600. Its upper ten bits, 0x3D, give d83d and its lower ten,
        // 0x200, give de00.
        QTest::newRow("beyond U+FFFF as surrogates")
            << QString(u"\U0001F600"_qs) << QByteArray(R"({"last_ip": "\ud83d\ude00"})");
        // Collects the 95 characters from blank to tilde except the quote and the backslash, 93 in
        // all. These two need an escape and have their own row.
        QByteArray printable;
        for (char c = ' '; c <= '~'; ++c) {
            if (c != '"' && c != '\\')
                printable += c;
        }
        QTest::newRow("slash and other printable ASCII unchanged")
            << QString::fromLatin1(printable) << QByteArray("{\"last_ip\": \"" + printable + "\"}");
    }

    void encode() {
        QFETCH(QString, last_ip);
        QFETCH(QByteArray, expected);
        // Only the address is given; the other members keep their defaults, which add nothing to
        // the file.
        QCOMPARE(encode_settings({last_ip}), expected);
    }

    void roundTrip_data() {
        QTest::addColumn<QString>("last_ip");
        QTest::newRow("address") << "192.168.1.100";
        QTest::newRow("empty") << QString();
        QTest::newRow("untrimmed") << "  10.0.0.1 \t";
        QTest::newRow("everything escaped")
            << QString(u"a\"b\\c/\n\u0001\u007f \u00e9\U0001F600"_qs);
    }

    // Writing over an existing file replaces it; the reader gets back exactly what was written.
    void roundTrip() {
        QFETCH(QString, last_ip);
        // For the empty address the second write is shorter, 15 bytes after 23, so a tail left
        // over from the first would show in the comparison below.
        write_settings_file(path, {QStringLiteral("10.9.8.7")});
        write_settings_file(path, {last_ip});

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares with the encoder's output, whose exact form encode() checks against literal
        // bytes. This test adds that nothing is changed on the way to the disk.
        QCOMPARE(file.readAll(), encode_settings({last_ip}));
        file.close();
        QCOMPARE(read_or_none(path), std::optional(LoadedSettings{last_ip}));
        QCOMPARE(warnings(), QStringList());
    }

    // Each option adds one member after the address, and only while it is on.
    void optionMembers_data() {
        QTest::addColumn<QString>("last_ip");
        QTest::addColumn<bool>("log_sessions");
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<bool>("time_stamps");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("all off: the one-member file")
            << "192.168.1.100" << false << false << false
            << QByteArray(R"({"last_ip": "192.168.1.100"})");
        QTest::newRow("log sessions")
            << "192.168.1.100" << true << false << false
            << QByteArray(R"({"last_ip": "192.168.1.100", "log_sessions": true})");
        // An empty address is still written as a member, so the options follow it in the same
        // place as in the other rows.
        QTest::newRow("log sessions, empty address")
            << QString() << true << false << false
            << QByteArray(R"({"last_ip": "", "log_sessions": true})");
        QTest::newRow("reconnect") << "10.0.0.1" << false << true << false
                                   << QByteArray(R"({"last_ip": "10.0.0.1", "reconnect": true})");
        QTest::newRow("time stamps")
            << "10.0.0.1" << false << false << true
            << QByteArray(R"({"last_ip": "10.0.0.1", "time_stamps": true})");
        // The two raw literals are joined by the compiler; the first ends in a comma and a blank
        // so that the result is one line with the usual spacing.
        QTest::newRow("all on") << "10.0.0.1" << true << true << true
                                << QByteArray(R"({"last_ip": "10.0.0.1", "log_sessions": true, )"
                                              R"("reconnect": true, "time_stamps": true})");
    }

    void optionMembers() {
        QFETCH(QString, last_ip);
        QFETCH(bool, log_sessions);
        QFETCH(bool, reconnect);
        QFETCH(bool, time_stamps);
        QFETCH(QByteArray, expected);
        // Filled by position, so this relies on the order of the members in LoadedSettings. Rows
        // with a single option on would show two of them swapped.
        const LoadedSettings settings{last_ip, log_sessions, reconnect, time_stamps};
        write_settings_file(path, settings);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
        QCOMPARE(read_or_none(path), std::optional(settings));
        QCOMPARE(warnings(), QStringList());
    }

    // A history limit adds one member last, and only while it is on; anything but a whole
    // number of lines in range reads as no limit.
    void historyLimitMember_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("history_limit");
        QTest::newRow("written with the log on")
            << encode_settings(
                   {.last_ip = QStringLiteral("x"), .log_sessions = true, .history_limit = 1000000})
            << 1000000; // {"last_ip": "x", "log_sessions": true, "history_limit": 1000000}
        // The smallest limit that counts; 0 is in the list below and stands for no limit.
        QTest::newRow("written alone")
            << encode_settings({.last_ip = QStringLiteral("x"), .history_limit = 1}) << 1;
        // The upper end of the range; 100000001, one more, is in the list below.
        QTest::newRow("largest") << QByteArray(R"({"last_ip": "x", "history_limit": 100000000})")
                                 << 100000000;
        // The number's value counts and not its spelling: 1e3 is the whole number 1000.
        QTest::newRow("as a fraction-free exponent")
            << QByteArray(R"({"last_ip": "x", "history_limit": 1e3})") << 1000;
        // Below the range, with a fraction, above the range, a whole number far too big for an
        // int, and then values of other types, among them the right digits as text.
        const QByteArray not_a_limit[] = {"0",        "-5",   "1.5",  "100000001", "1e300",
                                          "\"1000\"", "true", "null", "[1000]"};
        // A bad limit does not spoil the file: the address is still read and nothing is logged,
        // unlike a bad last_ip. Since value is a QByteArray, the joined content is one too, as the
        // column requires.
        for (const QByteArray& value : not_a_limit)
            QTest::addRow("history_limit %s is no limit", value.constData())
                << R"({"last_ip": "x", "history_limit": )" + value + "}" << 0;
    }

    void historyLimitMember() {
        QFETCH(QByteArray, content);
        QFETCH(int, history_limit);
        write_bytes(path, content);
        const std::optional<LoadedSettings> settings = read_or_none(path);
        // Returns on an empty optional, so the dereferences below are reached only with a value.
        QVERIFY(settings);
        QCOMPARE(settings->history_limit, history_limit);
        QCOMPARE(settings->last_ip, QStringLiteral("x"));
        QCOMPARE(warnings(), QStringList());
    }

    // Checks the written bytes themselves. The encoded rows of historyLimitMember() show only that
    // the reader understands the writer, which would also hold if both used another member name.
    void historyLimitWritten() {
        QCOMPARE(
            encode_settings(
                {.last_ip = QStringLiteral("x"), .log_sessions = true, .history_limit = 1000000}),
            QByteArray(R"({"last_ip": "x", "log_sessions": true, "history_limit": 1000000})"));
        QCOMPARE(encode_settings({.last_ip = QStringLiteral("x")}),
                 QByteArray(R"({"last_ip": "x"})"));
    }

    // 13 bytes up to and including the opening quote, 13 for the address and 2 for the closing
    // quote and brace.
    void addressFileIs28Bytes() {
        write_settings_file(path, {QStringLiteral("192.168.1.100")});
        QCOMPARE(QFileInfo(path).size(), 28);
    }

    // The parent folder "missing" is not created by any test, so the write fails whatever rights
    // the user has. It must throw and must not leave a file behind.
    void writeFailure() {
        const QString unwritable = tmp.filePath(QStringLiteral("missing/Velqor_Debug.json"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 write_settings_file(unwritable, {QStringLiteral("10.0.0.1")}));
        QVERIFY(!QFileInfo::exists(unwritable));
    }

    // The reason is a part of the logged warning. Rows that say just "at offset" leave the
    // position open; the others fix it, counting bytes from 0.
    void readRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty file") << QByteArray() << "at offset 0";
        QTest::newRow("cut short") << QByteArray("{\"last_ip\": \"10.0") << "at offset";
        QTest::newRow("not JSON") << QByteArray("last_ip = 10.0.0.1") << "at offset";
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                       R"({"last_ip": "a"})")
                                         << "byte order mark";
        // The object takes offsets 0 to 15 and the blank is offset 16, so the x is at 17. In the
        // next row the second brace follows directly, at 16.
        QTest::newRow("trailing garbage") << QByteArray(R"({"last_ip": "a"} x)") << "at offset 17";
        QTest::newRow("second document") << QByteArray(R"({"last_ip": "a"}{})") << "at offset 16";
        // The value's opening quote is at offset 12 and the letter a at 13, so the control
        // character is at 14.
        QTest::newRow("raw control character in a string")
            << QByteArray("{\"last_ip\": \"a\x01\"}")
            << "control character in a string at offset 14";
        QTest::newRow("raw tab in a string") << QByteArray("{\"last_ip\": \"a\tb\"}")
                                             << "control character in a string at offset 14";
        // Member names follow the same rule as values: the brace, the quote and "last" take
        // offsets 0 to 5, and the line break is at 6.
        QTest::newRow("raw line break in a member name")
            << QByteArray("{\"last\nip\": \"a\"}") << "control character in a string at offset 6";
        QTest::newRow("unknown escape")
            << QByteArray(R"({"last_ip": "\q"})") << "invalid escape sequence";
        QTest::newRow("number without leading digit")
            << QByteArray(R"({"last_ip": "a", "n": .5})") << "malformed number";
        QTest::newRow("number without fraction digits")
            << QByteArray(R"({"last_ip": "a", "n": [1.]})") << "malformed number";
        // An array is valid JSON and gets its own reason, while text or a number at the top level
        // is reported with an offset.
        QTest::newRow("top-level array")
            << QByteArray(R"([{"last_ip": "a"}])") << "not a JSON object";
        QTest::newRow("top-level text") << QByteArray(R"("x")") << "at offset";
        QTest::newRow("top-level number") << QByteArray("5") << "at offset";
        // A value of another type is refused only if it is not empty or zero: 1 is refused here,
        // while 0, [] and {} read as an empty address in readAccepted_data().
        QTest::newRow("last_ip a number")
            << QByteArray(R"({"last_ip": 1})") << "last_ip is not text";
        QTest::newRow("last_ip negative fraction")
            << QByteArray(R"({"last_ip": -0.5})") << "last_ip is not text";
        QTest::newRow("last_ip true")
            << QByteArray(R"({"last_ip": true})") << "last_ip is not text";
        QTest::newRow("last_ip an array")
            << QByteArray(R"({"last_ip": [1]})") << "last_ip is not text";
        QTest::newRow("last_ip an object")
            << QByteArray(R"({"last_ip": {"a": 1}})") << "last_ip is not text";
        QTest::newRow("invalid UTF-8 in a string")
            << QByteArray("{\"last_ip\": \"\xff\xfe\"}") << "at offset";
        // QByteArrayLiteral takes the length from the array. A QByteArray built from the bare
        // pointer would stop at the leading zero byte and repeat the empty file row.
        QTest::newRow("binary junk")
            << QByteArrayLiteral("\x00\xff\x80\x01junk\x00") << "at offset";
        // One byte over the limit with otherwise valid content, so the size alone is the cause.
        QTest::newRow("too large")
            << padded(1024 * 1024 + 1) << "settings file too large (1048577 bytes)";
        // A parser that recurses without a limit could run out of stack here. At about 100 KB the
        // content is well under the size limit, so the depth is what gets refused.
        QTest::newRow("deeply nested") << nested('[', 100000) << "nested";
        QTest::newRow("deeply nested value")
            << QByteArray(R"({"last_ip": )") + nested('[', 100000) << "nested";
    }

    void readRefused() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        write_bytes(path, content);

        QCOMPARE(read_or_none(path), std::nullopt);
        const QStringList logged = warnings();
        // Exactly one warning per refused file; the check also guards the logged[0] accesses
        // below.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged[0].startsWith(QStringLiteral("Failed to load settings: ")),
                 qPrintable(logged[0]));
        QVERIFY2(logged[0].contains(reason), qPrintable(logged[0]));
    }

    void readAccepted_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("log_sessions");
        QTest::newRow("address") << QByteArray(R"({"last_ip": "10.0.0.7"})") << "10.0.0.7" << false;
        // The doubled backslashes put the escapes themselves into the file. The surrogate pair
        // must come back as the single character U+1F600, and the optional \/ escape as a plain
        // slash.
        QTest::newRow("escapes") << QByteArray("{\"last_ip\": \"\\u00e9\\ud83d\\ude00\\/\\\"\\t\"}")
                                 << QString(u"\u00e9\U0001F600/\"\t"_qs) << false;
        QTest::newRow("raw UTF-8 and DEL") << QByteArray("{\"last_ip\": \"\xc3\xa9\x7f\"}")
                                           << QString(u"\u00e9\u007f"_qs) << false;
        QTest::newRow("untrimmed value kept")
            << QByteArray(R"({"last_ip": " 10.0.0.1\t"})") << " 10.0.0.1\t" << false;
        QTest::newRow("white space around")
            << QByteArray("\r\n {\"last_ip\" :\"x\"} \t\n") << "x" << false;
        QTest::newRow("later duplicate wins")
            << QByteArray(R"({"last_ip": "a", "x": 1, "last_ip": "b"})") << "b" << false;
        QTest::newRow("other members ignored")
            << QByteArray(R"({"port": 23.5, "last_ip": "x", "z": [1e3, {"q": null}]})") << "x"
            << false;
        // 500 levels, properly closed, pass, while the 100000 of readRefused_data() do not.
        QTest::newRow("nesting within limits") << QByteArray(R"({"last_ip": "x", "deep": )") +
                                                      nested('[', 500) + nested(']', 500) + "}"
                                               << "x" << false;
        QTest::newRow("largest accepted size") << padded(1024 * 1024) << "a" << false;
        // Empty, zero and false values of every JSON type count as no address and are not worth a
        // warning.
        const QByteArray falsy[] = {"null", "false", "0", "0.0", "-0", "\"\"", "[]", "{}"};
        for (const QByteArray& value : falsy)
            QTest::addRow("last_ip %s", value.constData())
                << R"({"last_ip": )" + value + "}" << QString() << false;
        QTest::newRow("last_ip missing")
            << QByteArray(R"({"other": "10.0.0.1"})") << QString() << false;
        QTest::newRow("log_sessions true")
            << QByteArray(R"({"last_ip": "x", "log_sessions": true})") << "x" << true;
        QTest::newRow("log_sessions first, no address")
            << QByteArray(R"({"log_sessions": true})") << QString() << true;
        // Only the JSON literal true switches the option on; 1 and the text "true" do not, and
        // neither makes the file unusable.
        const QByteArray not_on[] = {"false", "null", "1", "\"true\"", "[true]"};
        for (const QByteArray& value : not_on)
            QTest::addRow("log_sessions %s is off", value.constData())
                << R"({"last_ip": "x", "log_sessions": )" + value + "}"
                << "x" << false;
    }

    void readAccepted() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QFETCH(bool, log_sessions);
        write_bytes(path, content);

        // Options not named here keep their defaults, so the comparison also expects them to stay
        // as they are in a new LoadedSettings.
        QCOMPARE(read_or_none(path), std::optional(LoadedSettings{expected, log_sessions}));
        QCOMPARE(warnings(), QStringList());
    }

    // A file that can't be used still gives the options that can be recognised in it, as the
    // reader takes them; the address stays empty.
    void salvagedOptions_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<LoadedSettings>("expected");
        const LoadedSettings all{.last_ip = QString(),
                                 .log_sessions = true,
                                 .reconnect = true,
                                 .time_stamps = true,
                                 .history_limit = 5000};
        QTest::newRow("address a number")
            << QByteArray(R"({"last_ip": 10123, "log_sessions": true, "reconnect": true, )"
                          R"("time_stamps": true, "history_limit": 5000})")
            << all;
        // The address is readable here, yet it is expected to stay empty; only the options are
        // taken over.
        QTest::newRow("trailing comma")
            << QByteArray(R"({"last_ip": "10.0.0.1", "log_sessions": true, "reconnect": true, )"
                          R"("time_stamps": true, "history_limit": 5000,})")
            << all;
        // The value of time_stamps ends after "tr", so it does not count, while the complete
        // member before it does.
        QTest::newRow("cut short")
            << QByteArray(R"({"last_ip": "10.0.0.1", "reconnect": true, "time_stamps": tr)")
            << LoadedSettings{.last_ip = QString(), .reconnect = true};
        // The second reconnect switches the first off again and 12.5 is not a whole number, which
        // leaves time_stamps. The members also vary the blanks around the colon.
        QTest::newRow("unknown escape, later duplicate counts")
            << QByteArray(R"({"last_ip": "\q", "reconnect": true, "reconnect" : false,)"
                          R"( "history_limit": 12.5, "time_stamps":true})")
            << LoadedSettings{.last_ip = QString(), .time_stamps = true};
        // The limit is one too high and is dropped, but the option after it still counts although
        // the closing brace is absent.
        QTest::newRow("limit out of range")
            << QByteArray(R"({"history_limit": 100000001, "log_sessions": true)")
            << LoadedSettings{.last_ip = QString(), .log_sessions = true};
        QTest::newRow("binary junk") << QByteArrayLiteral("\x00\xff\x80") << LoadedSettings{};
    }

    void salvagedOptions() {
        QFETCH(QByteArray, content);
        QFETCH(LoadedSettings, expected);
        write_bytes(path, content);
        // Calls the reader directly, because read_or_none() drops the settings of a file with a
        // problem.
        const SettingsFile file = read_settings_file(path);
        QVERIFY(file.exists);
        QVERIFY(!file.problem.isEmpty());
        QVERIFY(file.keep_copy);
        QCOMPARE(file.settings, expected);
        QCOMPARE(warnings().size(), 1);
    }

    // Relies on init() having removed the file. A refused file also gives nullopt, so the empty
    // list of warnings is what shows the difference.
    void missingFileIsQuiet() {
        QCOMPARE(read_or_none(path), std::nullopt);
        QCOMPARE(warnings(), QStringList());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SettingsTest)
#include "test_settings.moc"
