#include "scripts/base_utilities.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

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

// <temp>/<app_name>, or the temporary directory itself when that folder cannot be created.
QString temporary_storage_folder(const QString& app_name) {
    const QString folder = QDir(QDir::tempPath()).filePath(app_name);
    return native(QDir().mkpath(folder) ? folder : QDir::tempPath());
}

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
