#include "scripts/base_utilities.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velqor {
namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString user_local_appdata() {
    const QString local_appdata = qEnvironmentVariable("LOCALAPPDATA");
    if (!local_appdata.isEmpty())
        return local_appdata;
    const QString home = QDir::homePath();
    if (home.isEmpty())
        throw StorageError("Cannot find the storage folder: the home folder is unknown");
    return QDir(home).filePath(QStringLiteral("AppData/Local"));
}

// Why `folder` could not be created, judged by its nearest existing ancestor.
QString creation_failure_reason(const QString& folder) {
    QFileInfo ancestor(folder);
    while (!ancestor.exists() && !ancestor.isRoot())
        ancestor = QFileInfo(ancestor.absolutePath());
    if (ancestor.exists() && !ancestor.isDir())
        return QStringLiteral("a file is in the way (%1)").arg(native(ancestor.absoluteFilePath()));
    if (!ancestor.isWritable())
        return QStringLiteral("permission denied");
    return QStringLiteral("the system refused to create it");
}

QString executable_dir() {
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString installed_base_of_this_program() {
    const QString exe_dir = executable_dir();
    return exe_dir.isEmpty() ? QString() : installed_resource_base(exe_dir);
}

#ifdef Q_OS_WIN
// <temp>/<app_name>, or the temporary directory itself when that folder cannot be created.
// The temporary directory is the user's own (under the user's profile, which other users may
// not enter), so nobody else can have put that folder or anything in it there: the checks of
// the other systems are not needed.
QString temporary_storage_folder(const QString& app_name) {
    const QString folder = QDir(QDir::tempPath()).filePath(app_name);
    return native(QDir().mkpath(folder) ? folder : QDir::tempPath());
}
#else
// Whether `name` is a folder (not a link to one) of this user that no one else may change; one
// made with the usual rights (by an earlier version) is closed to others now.
bool is_own_folder(const QByteArray& name) {
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(name.constData(), 0700) == 0;
}

// A folder in the temporary directory, which other users share: <temp>/<app_name> when it is
// this user's own and private (created so, mode 0700), else a new folder of a fresh name
// <temp>/<app_name>-XXXXXX. Only when not even that can be made, the temporary directory itself.
QString temporary_storage_folder(const QString& app_name) {
    const QString temp = QDir::tempPath();
    const QByteArray folder = QFile::encodeName(QDir(temp).filePath(app_name));
    if (::mkdir(folder.constData(), 0700) == 0 || (errno == EEXIST && is_own_folder(folder)))
        return native(QFile::decodeName(folder));
    QByteArray fresh = folder + "-XXXXXX";
    if (::mkdtemp(fresh.data()))
        return native(QFile::decodeName(fresh));
    return native(temp);
}
#endif

} // namespace

QString get_user_appdata_folder(const QString& app_name) {
    const QString folder = QDir(user_local_appdata()).filePath(app_name);
    if (!QDir().mkpath(folder))
        throw StorageError(QStringLiteral("Cannot create folder %1: %2")
                               .arg(native(folder), creation_failure_reason(folder))
                               .toStdString());
    return native(folder);
}

QString verify_application_appdata_folder(const QString& app_name) {
    return get_user_appdata_folder(app_name);
}

StorageFolder obtain_storage_folder(const QString& app_name) {
    try {
        return {verify_application_appdata_folder(app_name), {}};
    } catch (const StorageError& e) {
        const QString fallback = temporary_storage_folder(app_name);
        const QString reason = QString::fromStdString(e.what());
        log::warning(QStringLiteral("Cannot use the storage folder: %1; using %2 instead")
                         .arg(reason, fallback)
                         .toStdString());
        return {fallback, QStringLiteral("Cannot use the storage folder.\n%1\n\nUsing %2 instead.")
                              .arg(reason, fallback)};
    }
}

QString installed_resource_base(const QString& exe_dir) {
    const QDir dir(exe_dir);
    if (dir.dirName() == QLatin1String("bin")) {
        const QString share =
            QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../share/velqor-debug")));
        if (QFileInfo(share).isDir())
            return native(share);
    }
    // The Windows packages keep the resources in the program's own folder; a build folder has
    // no icon beside the program, so it still takes them from the working directory.
    if (QFileInfo(dir.absoluteFilePath(QStringLiteral("icon/vq.ico"))).isFile())
        return native(QDir::cleanPath(dir.absolutePath()));
    return {};
}

QString resource_base_dir() {
    const QString installed = installed_base_of_this_program();
    return installed.isEmpty() ? native(QDir::currentPath()) : installed;
}

QString resource_path(const QString& relative_path) {
    return native(QDir(resource_base_dir()).filePath(relative_path));
}

QString program_dir() {
    const QString installed = installed_base_of_this_program();
    return installed.isEmpty() ? native(executable_dir()) : installed;
}

} // namespace velqor
