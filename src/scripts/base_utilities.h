// Where the program keeps its files: the per-user storage folder and the resource folder.
#pragma once

#include <QString>

#include <stdexcept>

namespace velqor {

// The storage folder cannot be created; what() names the folder and the reason.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// <LOCALAPPDATA>/<app_name>, or <home>/AppData/Local/<app_name> when LOCALAPPDATA is unset or
// empty (on every platform). Created with its parents; returned with native separators.
// Throws StorageError when the folder cannot be created.
QString get_user_appdata_folder(const QString& app_name);

// Makes sure the application's storage folder exists and returns it (see get_user_appdata_folder).
QString verify_application_appdata_folder(const QString& app_name);

// The folder the program stores its files in. `failure` is empty when the usual storage folder
// works; otherwise it tells the user which folder failed, why, and which folder is used instead.
struct StorageFolder {
    QString path;
    QString failure;
};

// The usual storage folder, or a folder in the temporary directory when that one cannot be used:
// "<temp>/<app_name>" when it is the user's own and private (mode 0700, not a link), else a
// fresh private "<temp>/<app_name>-XXXXXX" (on Windows, where %TEMP% is the user's own,
// "<temp>/<app_name>").
StorageFolder obtain_storage_folder(const QString& app_name);

// Where the packaged program's resources are, given the folder holding its executable: the
// share folder when `exe_dir` is a "bin" folder with a sibling "share/velqor-debug" folder (the
// Linux installation); `exe_dir` itself when it holds "icon/vq.ico" beside the program (the
// Windows zip and installer); empty otherwise.
QString installed_resource_base(const QString& exe_dir);

// The packaged program's resource folder (see installed_resource_base), else the working
// directory.
QString resource_base_dir();

// `relative_path` below the resource base; an absolute path is returned as it is.
QString resource_path(const QString& relative_path);

// The packaged program's resource folder, else the folder holding the executable (empty when
// there is no application object yet).
QString program_dir();

} // namespace velqor
