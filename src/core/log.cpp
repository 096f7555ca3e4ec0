#include "core/log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velqor::log {
namespace {

namespace fs = std::filesystem;

std::mutex write_mutex;
// Records below INFO are not written.
constexpr Level threshold = Level::Info;
std::atomic<Sink> sink{nullptr};

// What attach() installed; guarded by write_mutex.
struct Attachment {
    const void* owner = nullptr;
    fs::path file;
    WarningHook hook;
    std::uintmax_t limit = file_limit;
    bool failure_told = false; // the file's current failure was told
};
Attachment attached;

#ifdef _WIN32
constexpr std::string_view line_end = "\r\n";
#else
constexpr std::string_view line_end = "\n";
#endif

const char* level_name(Level level) {
    switch (level) {
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warning:
        return "WARNING";
    case Level::Error:
        return "ERROR";
    }
    return "INFO";
}

std::string format_record(const std::tm& local, Level level, std::string_view message) {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    std::string line = stamp;
    line += ' ';
    line += level_name(level);
    line += ':';
    line += logger_name;
    line += ": ";
    line += message;
    return line;
}

std::string errno_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// `path` as UTF-8 text, for messages.
std::string display(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The diagnostic log file, open for appending while this exists.
class AppendFile {
public:
    explicit AppendFile(const fs::path& path) {
#ifdef _WIN32
        file_ = _wfopen(path.c_str(), L"ab");
        if (file_ == nullptr) {
            failure_ = errno_text(errno);
            return;
        }
        if (_fseeki64(file_, 0, SEEK_END) == 0) {
            const long long at = _ftelli64(file_);
            size_ = at > 0 ? static_cast<std::uintmax_t>(at) : 0;
        }
#else
        // O_NONBLOCK: a FIFO put in the file's place fails at once instead of waiting for a
        // reader. O_NOFOLLOW: a symbolic link is never followed.
        fd_ = ::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            const int error = errno;
            struct stat status {};
            if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
                failure_ = "it is a symbolic link";
            else if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
                     !S_ISDIR(status.st_mode))
                failure_ = "it is not a regular file";
            else
                failure_ = errno_text(error);
            return;
        }
        struct stat status {};
        if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
            failure_ = "it is not a regular file";
            ::close(fd_);
            fd_ = -1;
            return;
        }
        size_ = static_cast<std::uintmax_t>(status.st_size);
#endif
    }

    ~AppendFile() {
#ifdef _WIN32
        if (file_ != nullptr)
            std::fclose(file_);
#else
        if (fd_ >= 0)
            ::close(fd_);
#endif
    }

    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Empty when the file is open, else why it could not be opened.
    const std::string& failure() const {
        return failure_;
    }
    std::uintmax_t size() const {
        return size_;
    }

    // Appends `text`; returns why it failed, or nothing.
    std::string append(std::string_view text) {
#ifdef _WIN32
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
            std::fflush(file_) != 0)
            return errno_text(errno);
#else
        while (!text.empty()) {
            const ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? errno_text(errno) : std::string("nothing was written");
            text.remove_prefix(static_cast<std::size_t>(n));
        }
#endif
        return {};
    }

private:
#ifdef _WIN32
    std::FILE* file_ = nullptr;
#else
    int fd_ = -1;
#endif
    std::string failure_;
    std::uintmax_t size_ = 0;
};

// Appends `text` to the file at `path`, first moving a file that it would take past `limit`
// to `path`.1. Returns why that failed, or nothing.
std::string append_rotating(const fs::path& path, std::string_view text, std::uintmax_t limit) {
    {
        AppendFile file(path);
        if (!file.failure().empty())
            return file.failure();
        if (file.size() == 0 || file.size() + text.size() <= limit)
            return file.append(text);
    } // closed before it is renamed: Windows renames no open file
    fs::path older = path;
    older += ".1";
    std::error_code ec;
    fs::remove(older, ec); // Windows renames onto no existing file
    fs::rename(path, older, ec);
    if (ec)
        return "cannot rename it to " + display(older) + ": " + ec.message();
    AppendFile fresh(path);
    if (!fresh.failure().empty())
        return fresh.failure();
    return fresh.append(text);
}

// Standard error, or the test's sink.
void emit_line(const std::string& line) {
    if (Sink s = sink.load()) {
        s(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace

void write(Level level, std::string_view message) {
    if (static_cast<int>(level) < static_cast<int>(threshold))
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    const std::string line = format_record(local, level, message);
    std::lock_guard lock(write_mutex);
    emit_line(line);
    if (!attached.file.empty()) {
        std::string text = line;
        text += line_end;
        const std::string failure = append_rotating(attached.file, text, attached.limit);
        if (failure.empty()) {
            attached.failure_told = false;
        } else if (!attached.failure_told) {
            attached.failure_told = true;
            const std::string note =
                "Diagnostic log not written: " + display(attached.file) + ": " + failure;
            emit_line(format_record(local, Level::Warning, note));
            if (attached.hook)
                attached.hook(note);
        }
    }
    // Errors are the connection's, which the pane and the status bar already report in words
    // of their own; warnings are the user's files and the program's set-up.
    if (level == Level::Warning && attached.hook)
        attached.hook(std::string(message));
}

void set_sink(Sink s) {
    sink = s;
}

void attach(const void* owner, std::filesystem::path file, WarningHook hook, std::uintmax_t limit) {
    std::lock_guard lock(write_mutex);
    attached = {owner, std::move(file), std::move(hook), limit, false};
}

void detach(const void* owner) {
    std::lock_guard lock(write_mutex);
    if (attached.owner == owner)
        attached = {};
}

} // namespace velqor::log
