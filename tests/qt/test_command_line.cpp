// The program's command line, run as a process: what it prints, where, and its exit status.
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // a pattern standard output matches
        // A pattern a line of standard error matches, or empty: the program says nothing there
        // (Qt's own notes may be there).
        QTest::addColumn<QString>("err");
        // Run without a display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM): the options are
        // answered all the same.
        QTest::addColumn<bool>("headless");
        for (const bool headless : {false, true}) {
            const char* way = headless ? " (no display)" : "";
            QTest::addRow("unknown option%s", way)
                << QStringList{u"--bogus"_s} << 2 << u"^$"_s
                << u"^velqor-debug: Unknown option 'bogus'\\.\\RTry 'velqor-debug --help'\\.$"_s
                << headless;
            QTest::addRow("stray argument%s", way)
                << QStringList{u"10.0.0.1"_s} << 2 << u"^$"_s
                << u"^velqor-debug: unexpected argument '10\\.0\\.0\\.1'$"_s << headless;
            QTest::addRow("version%s", way)
                << QStringList{u"--version"_s} << 0 << u"^velqor-debug " VELQOR_VERSION "\\R$"_s
                << QString() << headless;
            QTest::addRow("help%s", way) << QStringList{u"--help"_s} << 0
                                         << u"--demo +Start the bundled"_s << QString() << headless;
        }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        // Only the window needs a display (Windows always has one).
        QTest::newRow("window without a display")
            << QStringList{} << 2 << u"^$"_s << u"^velqor-debug: no display found"_s << true;
#endif
    }
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(bool, headless);
        QProcess program;
        if (headless) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                environment.remove(QString::fromLatin1(name));
            program.setProcessEnvironment(environment);
        }
        program.start(QStringLiteral(VELQOR_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(60000));
        // Windows ends the lines it prints with CR LF; the patterns expect LF.
        const QString stdout_text =
            QString::fromLocal8Bit(program.readAllStandardOutput()).replace(u"\r\n"_s, u"\n"_s);
        const QString stderr_text =
            QString::fromLocal8Bit(program.readAllStandardError()).replace(u"\r\n"_s, u"\n"_s);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), status);
        QVERIFY2(QRegularExpression(out).match(stdout_text).hasMatch(), qPrintable(stdout_text));
        const QString ours = err.isEmpty() ? u"^velqor-debug:"_s : err;
        const bool found = QRegularExpression(ours, QRegularExpression::MultilineOption)
                               .match(stderr_text)
                               .hasMatch();
        QVERIFY2(found == !err.isEmpty(), qPrintable(stderr_text));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
