#include "core/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace vlog = velqor::log;

#ifdef _WIN32
const std::string line_end = "\r\n";
#else
const std::string line_end = "\n";
#endif

std::vector<std::string> stderr_lines; // what would have gone to standard error

void keep(const std::string& line) {
    stderr_lines.push_back(line);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines as the file holds them.
std::string as_file(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + line_end;
    return text;
}

// A fresh folder for the diagnostic log, records captured instead of going to stderr, and
// the messages handed to the warning hook. Detaches and removes the folder at the end.
class DiagnosticLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("velqor-log-test-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder);
        file = folder / std::string(vlog::file_name);
        stderr_lines.clear();
        vlog::set_sink(keep);
    }
    void TearDown() override {
        vlog::detach(this);
        vlog::set_sink(nullptr);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void attach(const fs::path& path, std::uintmax_t limit = vlog::file_limit) {
        vlog::attach(
            this, path, [this](const std::string& message) { hooked.push_back(message); }, limit);
    }

    fs::path folder;
    fs::path file;
    std::vector<std::string> hooked;
};

TEST_F(DiagnosticLogTest, FileHoldsTheLinesOfStandardErrorAndTheHookTheWarnings) {
    attach(file);
    vlog::info("Telnet connection established");
    vlog::debug("Received 12 bytes");
    vlog::warning("Failed to save settings: cannot write x");
    vlog::error("OSError: [Errno 104] Connection reset by peer, winerror: None");
    ASSERT_EQ(stderr_lines.size(), 3u);
    EXPECT_NE(stderr_lines[0].find(" INFO:Velqor Debug: Telnet connection established"),
              std::string::npos);
    EXPECT_EQ(read_file(file), as_file(stderr_lines));
    EXPECT_EQ(hooked, (std::vector<std::string>{"Failed to save settings: cannot write x"}));
#ifndef _WIN32
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the log is the user's alone";
#endif
}

// Records are appended to what an earlier run left; before one would pass the limit the file
// becomes velqor_debug.log.1 (replacing the older one) and a new file starts, so the two
// together hold the newest records and never more than twice the limit.
TEST_F(DiagnosticLogTest, RotatesAtTheLimitKeepingOneOlderFile) {
    fs::path older = file;
    older += ".1";
    std::ofstream(file, std::ios::binary) << "earlier run" << line_end;
    std::ofstream(older, std::ios::binary) << "oldest" << line_end;
    const std::string message(40, 'm');
    // Two records fit in a file, three don't.
    const std::size_t line_size =
        std::string("14:03:22 INFO:Velqor Debug: ").size() + message.size() + 1 + line_end.size();
    const std::uintmax_t limit = line_size * 5 / 2;
    attach(file, limit);
    for (int i = 0; i < 5; ++i)
        vlog::info(message + std::to_string(i));
    ASSERT_EQ(stderr_lines.size(), 5u);
    ASSERT_EQ(stderr_lines[0].size() + line_end.size(), line_size);
    // "earlier run", 0 and 1 fill the file; 2 moves them aside (replacing "oldest"), 4 moves
    // 2 and 3 aside.
    EXPECT_EQ(read_file(older), as_file({stderr_lines[2], stderr_lines[3]}));
    EXPECT_EQ(read_file(file), as_file({stderr_lines[4]}));
    EXPECT_TRUE(hooked.empty());
}

// A file that cannot be written: every record still reaches standard error, which says once
// why the file could not be written, and so does the hook; nothing else is touched.
TEST_F(DiagnosticLogTest, UnusableFileNeverStopsTheRecords) {
    struct Case {
        const char* name;
        fs::path path;
        void (*make)(const fs::path& path, const fs::path& folder);
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"missing folder", folder / "missing" / "velqor_debug.log",
         [](const fs::path&, const fs::path&) {}, ""},
        {"a folder in its place", file,
         [](const fs::path& p, const fs::path&) { fs::create_directory(p); }, ""},
#ifndef _WIN32
        {"a FIFO in its place", file,
         [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"a symbolic link in its place", file,
         [](const fs::path& p, const fs::path& f) {
             std::ofstream(f / "victim", std::ios::binary) << "keep";
             fs::create_symlink(f / "victim", p);
         },
         "it is a symbolic link"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(file, ec);
        fs::remove(folder / "victim", ec);
        c.make(c.path, folder);
        stderr_lines.clear();
        hooked.clear();
        attach(c.path);
        vlog::info("Telnet connection established");
        vlog::warning("Failed to load settings: x");
        ASSERT_EQ(stderr_lines.size(), 3u);
        EXPECT_NE(stderr_lines[0].find("INFO:Velqor Debug: Telnet connection established"),
                  std::string::npos);
        const std::string note =
            "Diagnostic log not written: " +
            std::string(reinterpret_cast<const char*>(c.path.u8string().c_str())) + ": ";
        EXPECT_NE(stderr_lines[1].find("WARNING:Velqor Debug: " + note + c.reason),
                  std::string::npos)
            << stderr_lines[1];
        EXPECT_NE(stderr_lines[2].find("WARNING:Velqor Debug: Failed to load settings: x"),
                  std::string::npos);
        ASSERT_EQ(hooked.size(), 2u);
        EXPECT_EQ(hooked[0].rfind(note, 0), 0u) << hooked[0];
        EXPECT_EQ(hooked[1], "Failed to load settings: x");
        if (fs::exists(folder / "victim")) {
            EXPECT_EQ(read_file(folder / "victim"), "keep") << "written through the link";
        }
        fs::remove(file, ec);
    }
}

// A window's detach ends only its own attachment; after it, records reach stderr alone.
TEST_F(DiagnosticLogTest, DetachEndsOnlyItsOwnAttachment) {
    attach(file);
    int other_owner = 0;
    vlog::detach(&other_owner);
    vlog::warning("first");
    vlog::detach(this);
    vlog::warning("second");
    ASSERT_EQ(stderr_lines.size(), 2u);
    EXPECT_EQ(read_file(file), as_file({stderr_lines[0]}));
    EXPECT_EQ(hooked, std::vector<std::string>{"first"});
}

} // namespace
