// The storage folder, its fallback, and where resources are looked up.
#include "log_capture.h"
#include "scripts/base_utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace velqor;
using namespace Qt::StringLiterals;

namespace {

// Contains blanks on purpose of the checks below: the folder is expected under exactly this name,
// not with underscores as in the settings file's name.
const QString app_name = QStringLiteral("Velqor Test App");

// Expected paths are built with forward slashes, while the functions under test return native
// separators. On Unix this changes nothing.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Creates the parent folders too. The file stays empty, since only its presence matters to the
// tests.
void make_file(const QString& path) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// A fresh temporary folder; `root` is its canonical path (QDir::tempPath() is canonical too).
struct Scratch {
    QTemporaryDir dir;
    // Must be declared after dir, because members are initialised in that order and this one reads
    // dir. Resolving symbolic links lets the path be compared with the working directory, which
    // the system reports resolved.
    QString root = QDir(dir.path()).canonicalPath();
    QString at(const QString& relative) const { return root + u'/' + relative; }
};

} // namespace

// Tests folder selection by building a small tree in a Scratch folder, pointing the environment
// variables at it and comparing the returned path and any error text. Environment and working
// directory belong to the whole process, so init() saves them and cleanup() puts them back around
// every data row, even after a failed check. A test that changes a further variable has to add it
// to the list below.
class StorageTest : public QObject {
    Q_OBJECT

    const QList<QByteArray> variables{"LOCALAPPDATA", "HOME", "USERPROFILE",
                                      "TMPDIR",       "TMP",  "TEMP"};
    // An empty optional means the variable was not set, which is different from set to an empty
    // value.
    std::map<QByteArray, std::optional<QByteArray>> saved_env;
    QString saved_cwd;
    std::optional<LogCapture> log;

    QStringList warnings() const { return log->messages("WARNING"); }

private slots:
    void init() {
        // Asks whether the variable is set first, since the value alone would be empty in both
        // cases.
        for (const QByteArray& name : variables)
            saved_env[name] = qEnvironmentVariableIsSet(name.constData())
                                  ? std::optional(qgetenv(name.constData()))
                                  : std::nullopt;
        saved_cwd = QDir::currentPath();
        log.emplace();
    }

    void cleanup() {
        log.reset();
        QDir::setCurrent(saved_cwd);
        // Variables that were not set are removed again, not left behind as empty ones.
        for (const auto& [name, value] : saved_env) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }

    void userAppdataFolder_data() {
        QTest::addColumn<bool>("is_set");
        QTest::addColumn<QString>("local_appdata");
        QTest::addColumn<QString>("expected");
        QTest::newRow("LOCALAPPDATA set") << true << "local"
                                          << "local/" + app_name;
        QTest::newRow("LOCALAPPDATA unset")
            << false << QString() << "home/AppData/Local/" + app_name;
        // An empty value is expected to count as unset and lead to the same folder as the row
        // before.
        QTest::newRow("LOCALAPPDATA empty")
            << true << QString() << "home/AppData/Local/" + app_name;
    }

    // The folder is created with its parents on the first call and simply reused on the second.
    void userAppdataFolder() {
        QFETCH(bool, is_set);
        QFETCH(QString, local_appdata);
        QFETCH(QString, expected);
        Scratch tmp;
        // QDir::homePath() follows HOME on Unix, so the fallback stays inside the scratch folder
        // there.
        qputenv("HOME", tmp.at("home").toLocal8Bit());
        qputenv("USERPROFILE", tmp.at("home").toLocal8Bit());
        // The empty row must pass an empty value; tmp.at() of an empty string would give the
        // scratch folder itself with a slash.
        if (!is_set)
            qunsetenv("LOCALAPPDATA");
        else
            qputenv("LOCALAPPDATA",
                    (local_appdata.isEmpty() ? QString() : tmp.at(local_appdata)).toLocal8Bit());

        // Not const, because the Windows branch replaces it: mid(4) cuts "home" from
        // "home/AppData/Local/..." and the rest is appended to the real home folder.
        QString expected_folder = tmp.at(expected);
#ifdef Q_OS_WIN
        // Windows takes the home folder from the user's profile, not from the environment,
        // so the fallback lands in the real profile: the folder goes again after the test.
        if (expected.startsWith(u"home/"))
            expected_folder = QDir::homePath() + expected.mid(4);
        // Set up before the call, so the folder is also removed when a check below fails and
        // returns early.
        const auto remove_again = qScopeGuard([&] {
            if (expected.startsWith(u"home/"))
                QDir(expected_folder).removeRecursively();
        });
#endif
        const QString folder = get_user_appdata_folder(app_name);
        QCOMPARE(folder, native(expected_folder));
        QVERIFY(QFileInfo(folder).isDir());
    }

#ifdef Q_OS_WIN
    // With LOCALAPPDATA as Windows sets it, the folder is the user's local application data
    // folder (the known folder behind QStandardPaths' generic data location) and a drive path.
    void storageUnderTheRealLocalAppdata() {
        const QString known = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QVERIFY(!known.isEmpty());
        // Compared in lower case because Windows paths ignore case, and in canonical form so that
        // two spellings of one folder match.
        QCOMPARE(QDir(qEnvironmentVariable("LOCALAPPDATA")).canonicalPath().toLower(),
                 QDir(known).canonicalPath().toLower());
        const QString folder = obtain_storage_folder(u"Velqor Debug"_s).path;
        QCOMPARE(folder.toLower(), native(known + u"/Velqor Debug"_s).toLower());
        // The four backslashes are two in the regular expression, which match the single one in a
        // start such as C:\.
        QVERIFY2(QRegularExpression(u"^[A-Za-z]:\\\\"_s).match(folder).hasMatch(),
                 qPrintable(folder));
        QVERIFY(QFileInfo(folder).isDir());
    }
#endif

    void fileInTheWay_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("file where the folder goes") << "local/" + app_name;
        QTest::newRow("file where a parent folder goes") << QStringLiteral("local");
    }

    void fileInTheWay() {
        QFETCH(QString, file);
        Scratch tmp;
        make_file(tmp.at(file));
        qputenv("LOCALAPPDATA", tmp.at("local").toLocal8Bit());
        const QString folder = native(tmp.at("local/" + app_name));

        try {
            // The error must name both the folder that was wanted and the file that blocks it.
            // With a file at "local" these differ: the folder is "local/Velqor Test App" and the
            // obstacle is "local". In the other row they are the same path.
            get_user_appdata_folder(app_name);
            QFAIL("no StorageError");
        } catch (const StorageError& e) {
            const QString what = QString::fromStdString(e.what());
            QVERIFY2(what.contains(folder), e.what());
            QVERIFY2(what.contains(QStringLiteral("a file is in the way")), e.what());
            QVERIFY2(what.contains(native(tmp.at(file))), e.what());
        }
        // Asks for a folder and not for mere existence, since in the first row the blocking file
        // has this very path.
        QVERIFY(!QFileInfo(folder).isDir());
    }

    void permissionDenied() {
        Scratch tmp;
        const QString locked = tmp.at("locked");
        QVERIFY(QDir().mkpath(locked));
        // Without the write permission no entry can be created in the folder, though it can still
        // be read and entered.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        // Declared after tmp and therefore run before its destructor, which needs the write
        // permission back to delete what is inside.
        const auto unlock = qScopeGuard([&] {
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        // Some users, such as root, can create entries regardless of the permission bits. The
        // error can't be provoked then, so the test is skipped; the probe goes away with the
        // scratch folder.
        if (QDir().mkdir(locked + "/probe"))
            QSKIP("folder permissions do not apply to this user");
        qputenv("LOCALAPPDATA", locked.toLocal8Bit());

        try {
            get_user_appdata_folder(app_name);
            QFAIL("no StorageError");
        } catch (const StorageError& e) {
            const QString what = QString::fromStdString(e.what());
            QVERIFY2(what.contains(native(tmp.at("locked/" + app_name))), e.what());
            QVERIFY2(what.contains(QStringLiteral("permission denied")), e.what());
        }
    }

    // Each row blocks one more place with a file: none, then the usual folder, then also the named
    // folder in the temporary one. The last step differs by platform.
    void obtainStorageFolder_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        QTest::newRow("usual folder") << QStringList() << "local/" + app_name;
        QTest::newRow("fallback in the temporary folder")
            << QStringList{"local"} << "temp/" + app_name;
#ifdef Q_OS_WIN
        QTest::newRow("fallback to the temporary folder itself")
            << QStringList{"local", "temp/" + app_name} << QStringLiteral("temp");
#else
        // Only a folder of the user's own is used in the shared temporary folder.
        QTest::newRow("fallback to a fresh folder")
            << QStringList{"local", "temp/" + app_name} << "temp/" + app_name + "-XXXXXX";
#endif
    }

    void obtainStorageFolder() {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        Scratch tmp;
        // Created up front because the temporary folder has to exist, whereas "local" is left for
        // the code under test to create.
        QVERIFY(QDir().mkpath(tmp.at("temp")));
        for (const QString& file : files)
            make_file(tmp.at(file));
        qputenv("LOCALAPPDATA", tmp.at("local").toLocal8Bit());
        // QDir::tempPath() reads TMPDIR on Unix, while Windows uses TMP and TEMP; setting all
        // three covers both.
        qputenv("TMPDIR", tmp.at("temp").toLocal8Bit());
        qputenv("TMP", tmp.at("temp").toLocal8Bit());
        qputenv("TEMP", tmp.at("temp").toLocal8Bit());

        const StorageFolder storage = obtain_storage_folder(app_name);
        // The six X stand for characters known only at run time. Chopping them leaves a prefix
        // ending in the dash, and the path must be exactly six characters longer.
        if (expected.endsWith(u"-XXXXXX")) {
            const QString prefix = native(tmp.at(expected.chopped(6)));
            QVERIFY2(storage.path.startsWith(prefix) && storage.path.size() == prefix.size() + 6,
                     qPrintable(storage.path));
        } else {
            QCOMPARE(storage.path, native(tmp.at(expected)));
        }
        QVERIFY(QFileInfo(storage.path).isDir());
        // The usual folder is no event: no failure text and no warning. The checks after this are
        // for the fallbacks.
        if (files.isEmpty()) {
            QVERIFY(storage.failure.isEmpty());
            QVERIFY(warnings().isEmpty());
            return;
        }
        const QString failed = native(tmp.at("local/" + app_name));
        // The failure text names the folder that could not be used and the one used in its place.
        QVERIFY2(storage.failure.contains(failed), qPrintable(storage.failure));
        QVERIFY2(storage.failure.contains(storage.path), qPrintable(storage.failure));
        const QStringList logged = warnings();
        // One warning in total, even in the row where two places are blocked. It names the usual
        // folder first and ends with the one finally used.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged[0].startsWith(QStringLiteral("Cannot use the storage folder: ")),
                 qPrintable(logged[0]));
        QVERIFY2(logged[0].contains(failed), qPrintable(logged[0]));
        QVERIFY2(logged[0].endsWith("; using " + storage.path + " instead"), qPrintable(logged[0]));
    }

    // Outside the installation resources come from the working directory, the documentation
    // from beside the executable.
    void resourcePathsWhenNotInstalled() {
        Scratch tmp;
        // The working directory belongs to the process; cleanup() sets it back.
        QVERIFY(QDir::setCurrent(tmp.root));
        QCOMPARE(resource_base_dir(), native(tmp.root));
        // No such file is created, so the path is expected without a check that it exists.
        QCOMPARE(resource_path(QStringLiteral("icon/app.png")), native(tmp.at("icon/app.png")));
        // Built through QDir so that it is absolute on each platform, with a drive on Windows.
        // Such a path must come back without the base folder in front.
        const QString absolute = QDir(QDir::tempPath()).absoluteFilePath(QStringLiteral("x.png"));
        QCOMPARE(resource_path(absolute), native(absolute));
        QCOMPARE(program_dir(), native(QCoreApplication::applicationDirPath()));
    }

    void installedResourceBase_data() {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("exe_dir");
        QTest::addColumn<QString>("expected");
        const QStringList install_tree{"bin", "share/velqor-debug"};
        QTest::newRow("installed") << install_tree << QString() << "bin"
                                   << "share/velqor-debug";
        // The parent of "bin/" must still be found as the folder above bin, so the trailing
        // separator may not count as a further level.
        QTest::newRow("installed, trailing separator") << install_tree << QString() << "bin/"
                                                       << "share/velqor-debug";
        QTest::newRow("no share folder") << QStringList{"bin"} << QString() << "bin" << QString();
        // The share entry has to be a folder; a file of that name gives an empty result.
        QTest::newRow("share entry is a file") << QStringList{"bin"} << "share/velqor-debug"
                                               << "bin" << QString();
        // The share folder counts only when the program's own folder is called bin.
        QTest::newRow("not a bin folder")
            << QStringList{"build", "share/velqor-debug"} << QString() << "build" << QString();
        // The Windows zip and installer: resources beside the program.
        QTest::newRow("program folder with its icon")
            << QStringList{"velqor-debug/icon"} << "velqor-debug/icon/vq.ico"
            << "velqor-debug"
            << "velqor-debug";
        QTest::newRow("program folder with its icon, trailing separator")
            << QStringList{"velqor-debug/icon"} << "velqor-debug/icon/vq.ico"
            << "velqor-debug/"
            << "velqor-debug";
        // The icon folder alone is not enough: the file vq.ico in it marks a program folder.
        QTest::newRow("icon folder without the icon")
            << QStringList{"velqor-debug/icon"} << QString() << "velqor-debug" << QString();
        // mkpath() makes vq.ico a folder here, which must not pass for the icon.
        QTest::newRow("icon entry is a folder")
            << QStringList{"velqor-debug/icon/vq.ico"} << QString() << "velqor-debug" << QString();
        // A bin folder without the share tree can still qualify by its icon, and then the base is
        // bin itself.
        QTest::newRow("bin folder with its icon, no share folder")
            << QStringList{"bin/icon"} << "bin/icon/vq.ico"
            << "bin"
            << "bin";
    }

    void installedResourceBase() {
        QFETCH(QStringList, folders);
        QFETCH(QString, file);
        QFETCH(QString, exe_dir);
        QFETCH(QString, expected);
        Scratch tmp;
        // Folders come first, then the optional file, so that a row can place a file inside a tree
        // it has just made.
        for (const QString& folder : folders)
            QVERIFY(QDir().mkpath(tmp.at(folder)));
        if (!file.isEmpty())
            make_file(tmp.at(file));

        const QString base = installed_resource_base(tmp.at(exe_dir));
        // An empty expectation means no installation was found and is compared with an empty
        // string; passing it through tmp.at() would give the scratch root with a slash.
        QCOMPARE(base, expected.isEmpty() ? QString() : native(tmp.at(expected)));
    }
};

// The QCoreApplication created here is also what applicationDirPath() in
// resourcePathsWhenNotInstalled() depends on.
QTEST_GUILESS_MAIN(StorageTest)
#include "test_storage.moc"
