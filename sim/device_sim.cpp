// velqor-device-sim: stands in for the Velqor video device's Telnet debug console in tests, demos
// and benchmarks. Serves one client at a time; --mode picks how the device behaves.
//
// Each connection runs two coroutines on one thread: a reader that records (and in normal mode
// answers) what the client sends, and the mode's writer. The session ends when either is done.
#include "core/telnet_protocol.h"
#include "login_console.h"

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace {

using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using namespace velqor::telnet; // IAC, DO, DONT, WILL, WONT, SB, SE

// Telnet option codes used in the simulated requests. Nothing here negotiates them for real: the
// modes send them, and the reader skips the client's answers or, in ack-options mode, acknowledges
// them.
constexpr unsigned char OPT_ECHO = 1, OPT_SGA = 3, OPT_TTYPE = 24, OPT_NAWS = 31;
// The size of one write in the bulk modes, and of one read from the file in file mode. It bounds
// how much text send_lines() has to build ahead.
constexpr std::size_t block_size = 64 * 1024;
// One request for each of the four verbs, so a client meets DO, DONT, WILL and WONT in one run.
// AckOptions sends them in a single write, OptionsOnly one by one.
constexpr std::pair<unsigned char, unsigned char> option_requests[] = {
    {DO, OPT_ECHO}, {DONT, OPT_SGA}, {WILL, OPT_NAWS}, {WONT, OPT_TTYPE}};

constexpr std::string_view usage = R"(usage: velqor-device-sim [options]
  --port N             port to listen on (default 60077, 0 = any free port)
  --bind ADDR          address to listen on (default 127.0.0.1, ::1 works too)
  --mode MODE          normal (default), flood, trickle, close-after, reset-after,
                       invalid-utf8, split-utf8, split-colour, split-option, options-only,
                       ack-options, iac-data,
                       endless-sb, silence, no-read, file, long-line, day, login
  --bytes N            bytes to send (flood 20000000, close-after and reset-after 1000,
                       invalid-utf8 4096, endless-sb 100000000, trickle unlimited,
                       long-line 4000000; day: the flood that opens the first
                       connection, 0)
  --line-bytes N       length of a flood or trickle line including CR LF (default 90)
  --interval-ms N      normal mode: one log line every N ms (default 1000)
  --reset-delay-ms N   reset-after: wait N ms after the last byte before the reset (default 0)
  --rate N             trickle: lines per second (default 1000); day: log lines per
                       second (default 100)
  --burst-every-s N    day: a burst every N s (default 60)
  --restart-every-s N  day: the device restarts every N s (default 300)
  --segment-lines      flood: one write (so one TCP segment) per line
  --close-after-flood  flood, long-line: close the connection once everything is sent
  --prompt-delay-ms N  login: the device writes each prompt N ms after the line before it
                       (default 200; 0: at once, with the answer)
  --user NAME          login: the only user name accepted (default: any, with any password)
  --password TEXT      login: the only password accepted (default: any)
  --file FILE          file mode: the bytes to send, as they are (Telnet commands and all)
  --record FILE        append every byte received from clients to FILE
  --once               serve one connection, then exit
  --help               show this text
long-line sends one line of --bytes bytes without a line break ("00000000 00000001 ...",
each number 8 hex digits and a blank, the last one cut short), then CR LF, "END" and CR LF.
day is a day of a device's traffic on one schedule that runs from the simulator's start, across
connections: the banner at each connection, the console's log lines at --rate lines/s, a burst
of flood lines (1 to 6 MB, the sizes varying) every --burst-every-s s, and every
--restart-every-s s a restart: the connection is reset and nothing listens for 5 s.
login is a slow device's login: "login: " and "Password: " (no line breaks), then the shell
prompt "# "; the user name and the shell's lines are echoed, the password is not. Input that
arrives while no prompt is written (before the first, and from the end of a line until the
next prompt) is dropped, as a slow device drops it.
Prints "listening on ADDR:PORT" once listening. In no-read mode a client is dropped only when
the next one connects, as its close goes unseen.
)";

// A new mode needs an entry in mode_names to be reachable from the command line and a case in
// play(). Modes in which the client's input matters also need a branch in read_client(), which
// otherwise reads and drops it.
enum class Mode {
    Normal,
    Flood,
    Trickle,
    CloseAfter,
    ResetAfter,
    InvalidUtf8,
    SplitUtf8,
    SplitColour,
    SplitOption,
    OptionsOnly,
    AckOptions,
    IacData,
    EndlessSb,
    Silence,
    NoRead,
    File,
    LongLine,
    Day,
    Login
};

constexpr std::pair<std::string_view, Mode> mode_names[] = {{"normal", Mode::Normal},
                                                            {"flood", Mode::Flood},
                                                            {"trickle", Mode::Trickle},
                                                            {"close-after", Mode::CloseAfter},
                                                            {"reset-after", Mode::ResetAfter},
                                                            {"invalid-utf8", Mode::InvalidUtf8},
                                                            {"split-utf8", Mode::SplitUtf8},
                                                            {"split-colour", Mode::SplitColour},
                                                            {"split-option", Mode::SplitOption},
                                                            {"options-only", Mode::OptionsOnly},
                                                            {"ack-options", Mode::AckOptions},
                                                            {"iac-data", Mode::IacData},
                                                            {"endless-sb", Mode::EndlessSb},
                                                            {"silence", Mode::Silence},
                                                            {"no-read", Mode::NoRead},
                                                            {"file", Mode::File},
                                                            {"long-line", Mode::LongLine},
                                                            {"day", Mode::Day},
                                                            {"login", Mode::Login}};

// Filled by parse() and then left unchanged. It lives in main() for the whole run, so connections
// and coroutines hold references to it. An unset optional lets each mode put in its own default
// with value_or().
struct Options {
    unsigned short port = 60077;
    std::string bind = "127.0.0.1";
    Mode mode = Mode::Normal;
    std::optional<std::uint64_t> bytes; // the default depends on the mode
    std::size_t line_bytes = 90;
    unsigned interval_ms = 1000;
    unsigned reset_delay_ms = 0;
    std::optional<unsigned> rate; // the default depends on the mode
    unsigned burst_every_s = 60;
    unsigned restart_every_s = 300;
    bool segment_lines = false;
    bool close_after_flood = false;
    std::string file;
    std::string record;
    unsigned prompt_delay_ms = 200;
    std::optional<std::string> user, password;
    bool once = false;
    bool help = false;
};

// Messages go to stderr, which leaves stdout to the "listening on" line and the help text, so a
// script can read the port from stdout without filtering.
void note(std::string_view text) {
    std::cerr << "velqor-device-sim: " << text << std::endl;
}

// Builds the string from a list of chars and not from a C string, so a zero byte is kept. The
// result is raw wire data: pass it to send(), as say() would double its IAC bytes.
std::string bytes(auto... values) {
    return {static_cast<char>(values)...};
}

// Output beyond 255 characters is cut off, as snprintf stops at the buffer's size. Use it for
// short pieces; long or client-supplied text is joined with + instead.
std::string printed(const char* format, auto... values) {
    std::array<char, 256> text;
    std::snprintf(text.data(), text.size(), format, values...);
    return text.data();
}

// ---- lines the device sends ----

// Counter (wrapping at 10^8 so every line is equally long), several colour sequences, then
// letters up to `size` bytes including CR LF.
std::string flood_line(std::uint32_t index, std::size_t size) {
    // The fixed part is 55 characters, escape sequences included, so with CR LF the shortest line
    // is 57 bytes. A smaller `size` doesn't shorten it; parse() relies on this to find the minimum
    // for flood mode.
    std::string line = printed(
        "\x1b[90m%08u\x1b[0m \x1b[32mINFO\x1b[0m \x1b[36mvid0\x1b[0m frame ok ", index % 100000000);
    // Stops two short of `size` to leave room for CR LF: with 90, 33 letters follow the 55 fixed
    // characters. Adding `index` shifts the alphabet by one letter from line to line, so
    // neighbouring lines differ in their filler too.
    for (std::uint32_t k = 0; line.size() + 2 < size; ++k)
        line += static_cast<char>('a' + (index + k) % 26);
    return line + "\r\n";
}

// Carries the send time, as steady_clock microseconds (T) and as system_clock microseconds
// since the epoch (W), so a benchmark on this machine can measure latency and check time stamps.
std::string trickle_line(std::uint32_t seq, std::size_t size) {
    // Both clocks are read before the text is built, so the time spent on building and sending the
    // line counts towards the latency a benchmark measures.
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The semicolons end the two numbers, whose digit counts can change, so a reader can find them
    // without fixed columns. If these fields alone exceed `size`, the line is longer than asked
    // for.
    std::string line = "\x1b[32mT=" + std::to_string(now.count()) +
                       ";W=" + std::to_string(wall.count()) +
                       ";\x1b[0m seq=" + std::to_string(seq) + " ";
    while (line.size() + 2 < size)
        line += static_cast<char>('a' + line.size() % 26);
    return line + "\r\n";
}

std::string plain_line(std::uint32_t index) {
    // Has no colours and no byte 255, so it can go out through send() unescaped, and inside an
    // unfinished subnegotiation it never looks like the start of a command.
    return printed("line %06u\r\n", index);
}

// Stray continuation bytes and bytes that never start a UTF-8 sequence; none of them is IAC.
std::string invalid_utf8(std::uint64_t size) {
    // The pool has 76 bytes: 64 continuation bytes, C0 and C1, and F5 to FE. FF is left out
    // because the result is sent raw, where FF would start a Telnet command. The pool repeats
    // until `size` bytes are reached.
    std::string pool;
    for (int byte = 0x80; byte <= 0xBF; ++byte)
        pool += static_cast<char>(byte);
    pool += "\xC0\xC1";
    for (int byte = 0xF5; byte <= 0xFE; ++byte)
        pool += static_cast<char>(byte);
    std::string junk;
    for (std::uint64_t i = 0; i < size; ++i)
        junk += pool[i % pool.size()];
    return junk;
}

// ---- the console of normal mode ----

const auto started = Clock::now();

std::string uptime() {
    // Whole seconds and the remaining milliseconds are printed apart: 12345 ms gives [00012.345].
    // The seconds grow wider than five digits when they need to.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return printed("\x1b[90m[%05lld.%03lld]\x1b[0m ", static_cast<long long>(ms.count() / 1000),
                   static_cast<long long>(ms.count() % 1000));
}

// A routine log line; every fifth is a warning and every tenth an error.
std::string log_line(std::uint32_t tick) {
    static constexpr std::pair<const char*, const char*> sources[] = {{"vid0", "frame %u ok"},
                                                                      {"aud0", "%u samples out"},
                                                                      {"net", "rx %u packets"},
                                                                      {"enc", "gop %u closed"}};
    // `message` is itself a format with one %u, filled in below for the routine case; a new entry
    // must keep to that. Tick 6 takes entry 2 and gives "net: rx 180 packets".
    const auto& [module, message] = sources[tick % 4];
    // Tested before the warning, as a tick ending in 9 also leaves 4 when divided by 5. Ticks 4,
    // 14 and 24 are thus warnings, and 9, 19 and 29 errors.
    if (tick % 10 == 9)
        return uptime() + printed("\x1b[31mERR\x1b[0m   %s: timeout, retrying\r\n", module);
    if (tick % 5 == 4)
        return uptime() + printed("\x1b[33mWARN\x1b[0m  %s: queue above 80%%\r\n", module);
    return uptime() + printed("\x1b[32mINFO\x1b[0m  %s: ", module) + printed(message, tick * 30) +
           "\r\n";
}

std::string banner() {
    return "\r\n\x1b[32m==== Velqor VX-400 debug console ====\x1b[0m\r\n"
           "\x1b[36mfirmware\x1b[0m 2.7.14 (build 2041)\r\n"
           "\x1b[36mhardware\x1b[0m rev C, 512 MB\r\n"
           "type '\x1b[32mhelp\x1b[0m' for commands\r\n";
}

std::string check_all() {
    static constexpr std::pair<const char*, bool> checks[] = {
        {"ddr", true},       {"flash", true},    {"sensor", true}, {"encoder", true},
        {"eth0 link", true}, {"sd card", false}, {"rtc", true}};
    // The summary at the end is fixed text and isn't counted from the table, so a change to
    // `checks` needs the same change there.
    std::string text = "\x1b[36m--- self check ---\x1b[0m\r\n";
    for (const auto& [name, pass] : checks)
        text += printed("%-12s %s\r\n", name, pass ? "\x1b[32mPASS\x1b[0m" : "\x1b[31mFAIL\x1b[0m");
    return text + "6 passed, \x1b[31m1 failed\x1b[0m\r\n";
}

std::string printf_dump() {
    return "\x1b[36m--- printf buffer (5 entries) ---\x1b[0m\r\n"
           "[00000.012] boot: ddr ok, 512 MB\r\n"
           "[00000.140] flash: rootfs mounted\r\n"
           "[00000.902] vid0: sensor found, 1920x1080\r\n"
           "[00001.337] net: link up, 100 Mbit/s full duplex\r\n"
           "[00002.005] enc: h.264 encoder ready\r\n"
           "\x1b[36m--- end of buffer ---\x1b[0m\r\n";
}

std::string video_report(std::uint32_t frames) {
    return "\x1b[36m--- video report (vid0) ---\x1b[0m\r\n"
           "resolution     \x1b[33m1920x1080\x1b[0m\r\n"
           "frame rate     \x1b[33m30.00 fps\x1b[0m\r\n"
           "bitrate        \x1b[33m4096 kbit/s\x1b[0m\r\n" +
           printed("frames         %u\r\n", frames) + "dropped frames \x1b[31m3\x1b[0m\r\n";
}

std::string help() {
    // answer() compares against these exact spellings, so a command changed here must be changed
    // there too.
    return "commands:\r\n"
           "  debug nomal | debug null   debug output on / off\r\n"
           "  debug video 0 | 1 | 2      video debug off / on / report\r\n"
           "  printf                     dump the printf buffer\r\n"
           "  check all                  run the self checks\r\n";
}

// Splits what the client types into command lines, taking out Telnet commands. Lines end at LF;
// CR and NUL (so CR LF and CR NUL) are dropped.
class LineReader {
public:
    // Moves the state on first and then judges the byte by the state it arrived in. A byte is
    // input if it came between commands and isn't IAC, or if it is the second of a doubled IAC.
    // For "a", IAC, DO, 1, "b", LF the last byte returns "ab". The state lasts between calls, so a
    // command may be cut anywhere across reads.
    std::optional<std::string> feed(unsigned char byte) {
        const State was = std::exchange(state_, next(state_, byte));
        if ((was == State::Data && byte != IAC) || (was == State::Iac && byte == IAC))
            return data(byte);
        return std::nullopt;
    }

private:
    // Iac is after a lone IAC, Option before the option byte of a three-byte command, Sub inside a
    // subnegotiation, and SubIac after an IAC inside one.
    enum class State { Data, Iac, Option, Sub, SubIac };

    static State next(State state, unsigned char byte) {
        switch (state) {
        case State::Data:
            return byte == IAC ? State::Iac : State::Data;
        case State::Iac:
            if (byte == SB)
                return State::Sub;
            // WILL, WONT, DO and DONT are the consecutive codes 251 to 254, and one option byte
            // follows each. Other commands are two bytes long and end here, and so does a doubled
            // IAC, as 255 lies above the range.
            return byte >= WILL && byte <= DONT ? State::Option : State::Data;
        case State::Option:
            return State::Data;
        case State::Sub:
            return byte == IAC ? State::SubIac : State::Sub;
        case State::SubIac:
            // Only SE ends the subnegotiation. A doubled IAC or another byte after IAC counts as
            // content, so the parser goes back to Sub.
            return byte == SE ? State::Data : State::Sub;
        }
        return State::Data;
    }

    std::optional<std::string> data(unsigned char byte) {
        // An empty line comes back as an empty string, which differs from nullopt: the caller sees
        // that Enter was pressed. The exchange leaves `line_` empty for the next line.
        if (byte == '\n')
            return std::exchange(line_, {});
        // Caps a line at 4096 bytes so that a client that never sends LF can't make it grow
        // without end. Further bytes are dropped, and the next LF returns the first 4096.
        if (byte != '\r' && byte != '\0' && line_.size() < 4096)
            line_ += static_cast<char>(byte);
        return std::nullopt;
    }

public:
    // Drops the line typed so far.
    void discard() { line_.clear(); }

private:
    State state_ = State::Data;
    std::string line_;
};

// ---- connections ----

struct Connection {
    Connection(tcp::socket s, const Options& o, std::ofstream* r)
        : socket(std::move(s)), options(o), record(r), login(o.user, o.password),
          prompt_timer(socket.get_executor()) {}

    tcp::socket socket;
    const Options& options;
    std::ofstream* record; // null without --record
    // Bytes queued by send() and not yet handed to a write; `writing` is true while some call of
    // send() is draining them.
    std::string outbox;
    bool writing = false;
    // Used by normal and login mode. In ack-options mode the commands themselves matter, so
    // acknowledge() collects them in `option_command` instead.
    LineReader lines;
    bool debug = false;         // normal mode: "debug nomal"
    bool video = false;         // normal mode: "debug video 1"
    std::string option_command; // ack-options: the client's option command read so far
    // Counts the log lines of normal mode. answer() reads it too, so the frame count in the video
    // report agrees with the frame numbers in the log.
    std::uint32_t tick = 0;
    bool restarting = false; // day mode: the device is restarting; nothing listens for a while
    // login mode: the console, the prompt to write and when, and whether one is written (input
    // arriving meanwhile is dropped)
    velqor::sim::LoginConsole login;
    std::string prompt = velqor::sim::LoginConsole::first_prompt();
    Clock::time_point prompt_due =
        Clock::now() + std::chrono::milliseconds(options.prompt_delay_ms);
    bool prompt_shown = false;
    asio::steady_timer prompt_timer;
};

// Queues raw bytes for the client. The reader (answers) and the writer both send through here,
// so their writes never interleave.
awaitable<void> send(Connection& c, std::string raw) {
    // With a write under way, the bytes are only queued and the call returns before they are sent.
    // A finished send() thus means "in order", not "written".
    c.outbox += raw;
    if (c.writing)
        co_return; // the write in progress takes it along
    c.writing = true;
    while (!c.outbox.empty()) {
        // The chunk is moved out of `outbox` first, as the other coroutine may append to it during
        // the write and so move its memory. `chunk` has to live until the write ends because
        // asio::buffer() only refers to it. The loop then picks up what was added meanwhile.
        const std::string chunk = std::exchange(c.outbox, {});
        co_await asio::async_write(c.socket, asio::buffer(chunk), use_awaitable);
    }
    c.writing = false;
}

// Sends text, doubling any byte 255 as the wire needs.
awaitable<void> say(Connection& c, std::string_view text) {
    std::string raw;
    // Use this for text and send() for Telnet commands: a command's IAC must stay single, while a
    // 255 in text must arrive as two bytes to be read as data.
    for (const char ch : text)
        raw.append(static_cast<unsigned char>(ch) == IAC ? 2 : 1, ch);
    co_await send(c, std::move(raw));
}

awaitable<void> sleep_until(Clock::time_point when) {
    // A time already past completes at once. The modes with a schedule depend on this: after a
    // slow write they catch up on the overdue lines without further waiting.
    asio::steady_timer timer(co_await asio::this_coro::executor, when);
    co_await timer.async_wait(use_awaitable);
}

awaitable<void> sleep_for(Clock::duration duration) {
    co_await sleep_until(Clock::now() + duration);
}

awaitable<void> stay_open() {
    // Keeps the writer from finishing, as the end of either side ends the session. The client
    // decides when to leave, which the reader notices.
    for (;;)
        co_await sleep_for(24h);
}

std::string answer(Connection& c, std::string_view command) {
    // Blanks are trimmed at both ends only, and then the whole command must match: "  help "
    // works, while "debug  null" with two blanks is unknown. An empty line gets no answer.
    while (!command.empty() && (command.back() == ' ' || command.back() == '\t'))
        command.remove_suffix(1);
    while (!command.empty() && (command.front() == ' ' || command.front() == '\t'))
        command.remove_prefix(1);
    if (command.empty())
        return "";
    if (command == "help")
        return help();
    if (command == "debug nomal" || command == "debug null") {
        // Only the flag is set here; play_normal() looks at it on its next tick. The flags belong
        // to the connection, so a new client starts with both outputs off.
        c.debug = command == "debug nomal";
        return c.debug ? "\x1b[32mdebug output enabled\x1b[0m\r\n"
                       : "\x1b[33mdebug output disabled\x1b[0m\r\n";
    }
    if (command == "debug video 1" || command == "debug video 0") {
        c.video = command == "debug video 1";
        return c.video ? "\x1b[32mvideo debug on\x1b[0m\r\n" : "\x1b[33mvideo debug off\x1b[0m\r\n";
    }
    if (command == "debug video 2")
        return video_report(c.tick * 30);
    if (command == "printf")
        return printf_dump();
    if (command == "check all")
        return check_all();
    return "\x1b[31munknown command: " + std::string(command) + "\x1b[0m\r\n";
}

// ack-options: answers each option command of the client as a device that takes note of
// whatever it is told and says so: DONT to WONT, WONT to DONT, DO to WILL, WILL to DO; then
// prints "acknowledged", so the client knows the acknowledgements came before it.
awaitable<void> acknowledge(Connection& c, std::string_view received) {
    std::string acks;
    for (const char ch : received) {
        const auto byte = static_cast<unsigned char>(ch);
        // Collects one command at a time, and its length tells which byte is expected: IAC, then a
        // verb, then the option. A command cut between two reads goes on with the next call, as
        // the bytes so far stay in the connection.
        c.option_command += ch;
        if (c.option_command.size() == 1 && byte != IAC)
            c.option_command.clear();
        else if (c.option_command.size() == 2 && byte != DO && byte != DONT && byte != WILL &&
                 byte != WONT)
            c.option_command.clear(); // IAC IAC (a data byte 255) or another command
        else if (c.option_command.size() == 3) {
            const auto verb = static_cast<unsigned char>(c.option_command[1]);
            const unsigned char ack = verb == WONT   ? DONT
                                      : verb == DONT ? WONT
                                      : verb == WILL ? DO
                                                     : WILL;
            acks += bytes(IAC, ack, byte);
            c.option_command.clear();
        }
    }
    // All acknowledgements of one read go out in a single write with the word after them. A read
    // that completes no option command is answered with nothing.
    if (!acks.empty())
        co_await send(c, acks + "acknowledged\r\n");
}

// login mode: the lines typed at a prompt are answered; the rest is dropped.
awaitable<void> take_login_input(Connection& c, std::string_view received) {
    for (const char ch : received) {
        // Fed even while no prompt is shown, so that Telnet commands are still followed to their
        // end and the lines typed too early are used up.
        const auto line = c.lines.feed(static_cast<unsigned char>(ch));
        if (!line || !c.prompt_shown)
            continue;
        auto answer = c.login.take(*line);
        // `prompt_shown` stays true here, so several lines that arrive in one read are each
        // answered.
        if (c.options.prompt_delay_ms == 0) { // the prompt at once: nothing is dropped
            co_await say(c, answer.now + answer.prompt);
            continue;
        }
        // From here input is dropped until play_login() writes the next prompt. With a delay,
        // "root" and "secret" sent together as two lines give an answer to "root" alone; "secret"
        // is lost.
        c.prompt_shown = false;
        c.prompt = std::move(answer.prompt);
        c.prompt_due = Clock::now() + std::chrono::milliseconds(c.options.prompt_delay_ms);
        // play_login() may be waiting without an end for want of a prompt. Cancelling wakes it,
        // and it sets the timer anew from `prompt_due`.
        c.prompt_timer.cancel();
        co_await say(c, answer.now);
    }
    // An unfinished line typed too early must go as well, or its letters would be put in front of
    // what is typed at the next prompt.
    if (!c.prompt_shown)
        c.lines.discard();
}

// login mode: writes each prompt when it is due.
awaitable<void> play_login(Connection& c) {
    for (;;) {
        asio::error_code ec;
        // With no prompt waiting the timer is set to the far future, and take_login_input() wakes
        // it by cancelling.
        c.prompt_timer.expires_at(c.prompt.empty() ? Clock::time_point::max() : c.prompt_due);
        co_await c.prompt_timer.async_wait(asio::redirect_error(use_awaitable, ec));
        // A wake-up may be a cancellation and not the due time, and `ec` isn't looked at. The
        // state decides instead: unless a prompt is there and due, the timer is set again.
        if (c.prompt.empty() || Clock::now() < c.prompt_due)
            continue;
        // Set before the write, so that an answer arriving while say() is suspended already counts
        // as typed at the prompt. The exchange empties `prompt`, which sends the loop back to its
        // endless wait.
        c.prompt_shown = true;
        co_await say(c, std::exchange(c.prompt, {}));
    }
}

awaitable<void> read_client(Connection& c) {
    std::array<char, 4096> buffer;
    for (;;) {
        // A client that closes its side makes this throw eof, which is the normal way out of the
        // loop; quietly() catches it. In the modes that ignore the input the loop still runs, to
        // see the close and keep the receive buffer empty.
        const std::size_t n =
            co_await c.socket.async_read_some(asio::buffer(buffer), use_awaitable);
        if (c.record) {
            c.record->write(buffer.data(), static_cast<std::streamsize>(n));
            // Flushed after each read, so a test can look at the file while the simulator is still
            // running.
            c.record->flush();
        }
        if (c.options.mode == Mode::AckOptions)
            co_await acknowledge(c, std::string_view(buffer.data(), n));
        if (c.options.mode == Mode::Login) {
            co_await take_login_input(c, std::string_view(buffer.data(), n));
            continue;
        }
        if (c.options.mode != Mode::Normal)
            continue;
        for (std::size_t i = 0; i < n; ++i) {
            if (auto line = c.lines.feed(static_cast<unsigned char>(buffer[i])))
                co_await say(c, answer(c, *line));
        }
    }
}

// ---- what each mode sends ----

// Sends exactly `total` bytes of consecutive lines (the last one cut short if need be) in writes
// of `block` bytes.
awaitable<void> send_lines(Connection& c, std::uint64_t total, std::size_t block,
                           std::function<std::string(std::uint32_t)> make_line) {
    // Holds lines made but not yet sent, since lines and blocks end at different places. For
    // 150000 bytes in blocks of 65536 the writes are 65536, 65536 and 18928 bytes; what is left
    // over at the end is thrown away. `make_line` must not return an empty string, or the filling
    // loop would never end.
    std::string pending;
    std::uint32_t index = 0;
    for (std::uint64_t sent = 0; sent < total;) {
        while (pending.size() < block)
            pending += make_line(index++);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block, total - sent));
        co_await send(c, pending.substr(0, n));
        pending.erase(0, n);
        sent += n;
    }
}

awaitable<void> play_normal(Connection& c) {
    // Sent raw, as these are commands. The answers are taken out of the input by LineReader, so
    // they don't turn up in the command lines.
    co_await send(c, bytes(IAC, WILL, OPT_ECHO, IAC, WILL, OPT_SGA, IAC, DO, OPT_NAWS));
    co_await say(c, banner());
    const auto interval = std::chrono::milliseconds(c.options.interval_ms);
    // The next time is reckoned from the last due time and not from now, so the lines keep their
    // average rate even when a write takes long.
    for (auto next = Clock::now() + interval;; next += interval, ++c.tick) {
        co_await sleep_until(next);
        std::string text = log_line(c.tick);
        if (c.debug)
            text +=
                uptime() + printed("\x1b[34mDBG\x1b[0m   net: rx queue depth %u\r\n", c.tick % 7);
        // The debug and video lines join the log line in one string and thus in one write. The
        // size runs through 13 values from 20000 to 31964, as % and * are taken from left to
        // right.
        if (c.video)
            text += uptime() + printed("\x1b[35mVID\x1b[0m   vid0: frame %u pts=%u size=%u\r\n",
                                       c.tick * 30, c.tick * 3000, 20000 + c.tick % 13 * 997);
        co_await say(c, text);
    }
}

awaitable<void> play_flood(Connection& c) {
    const Options& o = c.options;
    const std::uint64_t total = o.bytes.value_or(20'000'000);
    const auto begin = Clock::now();
    // With --segment-lines a block is exactly one line long, which holds because parse() refuses a
    // --line-bytes below the shortest flood line. The reader sends nothing in this mode, so each
    // write is waited for and a slow client slows the loop down.
    co_await send_lines(c, total, o.segment_lines ? o.line_bytes : block_size,
                        [&o](std::uint32_t i) { return flood_line(i, o.line_bytes); });
    // The time runs until the last write was taken by the system, which can be before the client
    // has read it all.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
    note("flood complete: " + std::to_string(total) + " bytes in " + std::to_string(ms.count()) +
         " ms");
}

// A fixed schedule (line n is due at start + n / rate), so slow writes do not shift later lines.
awaitable<void> play_trickle(Connection& c) {
    const Options& o = c.options;
    const std::uint64_t total = o.bytes.value_or(UINT64_MAX);
    const unsigned rate = o.rate.value_or(1000);
    const auto start = Clock::now();
    std::uint64_t sent = 0;
    for (std::uint32_t seq = 0; sent < total; ++seq) {
        co_await sleep_until(start + std::chrono::nanoseconds(seq * 1'000'000'000ull / rate));
        std::string line = trickle_line(seq, o.line_bytes);
        // Cuts the last line so that the total is met exactly, possibly without its CR LF.
        line.resize(static_cast<std::size_t>(std::min<std::uint64_t>(line.size(), total - sent)));
        sent += line.size();
        co_await send(c, std::move(line));
    }
    note("trickle complete: " + std::to_string(sent) + " bytes");
}

// day mode's schedule, from the simulator's start, so it runs on across the device's restarts.
struct Day {
    std::uint64_t log_lines = 0; // log lines sent so far
    std::uint32_t bursts = 0;    // bursts sent so far
    std::uint32_t restarts = 0;  // restarts so far
    std::uint32_t flood_index = 0;
    bool opened = false; // the first connection's flood is sent
};
Day day;

// The size of burst `n`, in bytes: 1 to 6 MB, varying.
std::uint64_t burst_bytes(std::uint32_t n) {
    static constexpr std::uint64_t mb[] = {2, 5, 1, 4, 3, 6};
    // The sizes repeat after six bursts: burst 7 takes entry 1 and is 5 MB.
    return mb[n % std::size(mb)] * 1'000'000;
}

// Flood lines that go on counting from the last burst.
awaitable<void> send_burst(Connection& c, std::uint64_t bytes) {
    const std::size_t size = c.options.line_bytes;
    // The lambda ignores the index it is given, which starts at 0 in each call of send_lines(),
    // and takes the shared counter instead.
    co_await send_lines(c, bytes, block_size,
                        [size](std::uint32_t) { return flood_line(day.flood_index++, size); });
}

awaitable<void> reset(Connection& c);

awaitable<void> play_day(Connection& c) {
    const Options& o = c.options;
    const std::uint64_t rate = o.rate.value_or(100);
    const std::chrono::seconds burst_every(o.burst_every_s);
    const std::chrono::seconds restart_every(o.restart_every_s);
    co_await say(c, banner());
    if (!day.opened) {
        // Set before the flood is sent, so a client that leaves in the middle of it doesn't bring
        // it on again at the next connection.
        day.opened = true;
        co_await send_burst(c, o.bytes.value_or(0));
    }
    // What fell due while the device was down, or while it sent the opening flood, is left out.
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started);
    // At 100 lines/s and 12.5 s after the start this gives 1250, the line due at that moment.
    // max() keeps the count from going back, which would send lines twice. Dividing down to
    // microseconds first keeps the product small.
    day.log_lines = std::max(day.log_lines, std::uint64_t(since.count()) / 1000 * rate / 1'000'000);
    // The quotient is the number of whole periods gone by: 130 s with a burst each 60 s gives 2,
    // so the next one is due at 180 s.
    day.bursts = std::max(day.bursts, std::uint32_t(since / burst_every));
    for (;;) {
        const auto line_due =
            started + std::chrono::nanoseconds(day.log_lines * 1'000'000'000ull / rate);
        const auto burst_due = started + burst_every * (day.bursts + 1);
        const auto restart_due = started + restart_every * (day.restarts + 1);
        // Waits for whichever comes first. If several are due at once, the restart goes before the
        // burst and the burst before the line. Log lines that fall due during a burst aren't lost:
        // their times are past when it ends, so they follow without a pause.
        co_await sleep_until(std::min(std::min(line_due, burst_due), restart_due));
        const auto now = Clock::now();
        if (now >= restart_due) {
            // The count and `restarting` are set before reset() waits. If the client leaves during
            // that wait, this coroutine is cancelled, and accept_clients() must still see the
            // restart and the schedule must not repeat it.
            ++day.restarts;
            note("restarting");
            c.restarting = true;
            co_await reset(c);
            co_return;
        }
        if (now >= burst_due) {
            // Counted before it is sent, so a burst broken off by a disconnect isn't started again
            // for the next client.
            co_await send_burst(c, burst_bytes(day.bursts++));
            continue;
        }
        co_await say(c, log_line(static_cast<std::uint32_t>(day.log_lines++)));
    }
}

// Sends FIN, then gives the client a moment to close its side, which ends the session through
// the reader. Closing with unread bytes would send a reset instead.
awaitable<void> close_gracefully(Connection& c) {
    c.socket.shutdown(tcp::socket::shutdown_send);
    // The longest wait, not the usual one: the reader goes on draining input and ends the session
    // as soon as the client closes.
    co_await sleep_for(2s);
}

// Waits 200 ms first so the client has read the data: some stacks drop unread bytes on a reset.
// SO_LINGER on with 0 seconds makes close() send RST instead of FIN.
awaitable<void> reset(Connection& c) {
    co_await sleep_for(200ms);
    // Has to be set before close(), which is where it takes effect. The read still pending in the
    // other coroutine then ends with operation_aborted, which quietly() doesn't report.
    c.socket.set_option(asio::socket_base::linger(true, 0));
    c.socket.close();
}

// GCC's optimizer, inlining this coroutine's frame into its caller's (-O3, MinGW's g++ 12),
// pairs Asio's frame operator delete with the wrong allocation and warns. The frame is allocated
// and freed by the same awaitable_frame_base operators, so the warning is false; it is silenced
// for this coroutine only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// The writer's side of a session. A case that breaks goes on to stay_open() and leaves the closing
// to the client; one that returns ends the session, as serve() stops when either side is done.
awaitable<void> play(Connection& c) {
    const Options& o = c.options;
    switch (o.mode) {
    case Mode::Normal:
        co_await play_normal(c);
        break;
    case Mode::Flood:
        co_await play_flood(c);
        if (o.close_after_flood) {
            co_await close_gracefully(c);
            co_return;
        }
        break;
    case Mode::Trickle:
        co_await play_trickle(c);
        break;
    case Mode::CloseAfter:
        co_await send_lines(c, o.bytes.value_or(1000), block_size, plain_line);
        co_await close_gracefully(c);
        co_return;
    case Mode::ResetAfter:
        co_await send_lines(c, o.bytes.value_or(1000), block_size, plain_line);
        if (o.reset_delay_ms > 0)
            co_await sleep_for(std::chrono::milliseconds(o.reset_delay_ms));
        co_await reset(c);
        co_return;
    case Mode::InvalidUtf8:
        // Sent with send(), as the junk has no byte 255. The END line lets a test see that the
        // client found its way back to readable text.
        co_await send(c, invalid_utf8(o.bytes.value_or(4096)) + "END\r\n");
        break;
    case Mode::SplitUtf8: // é, then an emoji (U+1F600), each split across two TCP segments
        // The pauses make the halves arrive apart, helped by no_delay, which accept_clients() sets
        // so that small writes aren't held back and joined.
        co_await send(c, "caf\xC3");
        co_await sleep_for(300ms);
        co_await send(c, "\xA9 ok\r\nsmile \xF0\x9F");
        co_await sleep_for(300ms);
        co_await send(c, "\x98\x80 ok\r\n");
        break;
    case Mode::SplitColour: // a colour sequence cut in two TCP segments, then a coloured line
        co_await send(c, "a \x1b[3");
        co_await sleep_for(300ms);
        co_await send(c, "2mgreen\x1b[0m b\r\n\x1b[31mred ");
        co_await sleep_for(300ms);
        co_await send(c, "still red\x1b[0m\r\nEND\r\n");
        break;
    case Mode::SplitOption:
        // The client gets a lone IAC and has to wait for the rest. If the cut is handled well,
        // "after" is all that shows.
        co_await send(c, bytes(IAC));
        co_await sleep_for(300ms);
        co_await send(c, bytes(DO, OPT_ECHO) + "after\r\n");
        break;
    case Mode::AckOptions: { // the four requests in one write; the reader acknowledges
        std::string requests;
        for (const auto& [verb, option] : option_requests)
            requests += bytes(IAC, verb, option);
        co_await send(c, requests + "ready\r\n");
        break;
    }
    case Mode::OptionsOnly:
        // No text is sent at all, so anything the client does here comes from the options alone.
        for (const auto& [verb, option] : option_requests) {
            co_await send(c, bytes(IAC, verb, option));
            co_await sleep_for(200ms);
        }
        break;
    case Mode::IacData:
        // Two cases in one write: the doubled IAC stands for a single data byte 255 between "a"
        // and "b", and the subnegotiation in the second line has to vanish, which leaves "before
        // after".
        co_await send(c, "a" + bytes(IAC, IAC) + "b\r\nbefore " +
                             bytes(IAC, SB, OPT_TTYPE, 1, IAC, SE) + "after\r\n");
        break;
    case Mode::EndlessSb:
        // Opens a subnegotiation that is never closed: the plain lines that follow have no IAC in
        // them. A client has to drop them all without storing them.
        co_await send(c, bytes(IAC, SB, OPT_TTYPE));
        co_await send_lines(c, o.bytes.value_or(100'000'000), block_size, plain_line);
        break;
    case Mode::File: {
        std::ifstream in(o.file, std::ios::binary);
        std::array<char, block_size> block;
        // The last read usually comes up short and fails, but gcount() still tells how many bytes
        // it got. A file of 100000 bytes gives 65536 and then 34464; the next read gets 0 and ends
        // the loop.
        while (in.read(block.data(), block.size()) || in.gcount() > 0)
            co_await send(c, std::string(block.data(), static_cast<std::size_t>(in.gcount())));
        note("file sent");
        break;
    }
    case Mode::LongLine: {
        const std::uint64_t total = o.bytes.value_or(4'000'000);
        const auto begin = Clock::now();
        // Each number takes 9 bytes, so the default of 4000000 bytes holds 444444 whole ones and
        // the first 4 digits of the next.
        co_await send_lines(c, total, block_size,
                            [](std::uint32_t i) { return printed("%08x ", unsigned(i)); });
        co_await send(c, "\r\nEND\r\n");
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
        note("long line complete: " + std::to_string(total) + " bytes in " +
             std::to_string(ms.count()) + " ms");
        if (o.close_after_flood)
            co_await close_gracefully(c);
        break;
    }
    case Mode::Day:
        co_await play_day(c);
        co_return;
    case Mode::Login:
        co_await play_login(c);
        co_return;
    case Mode::Silence:
    case Mode::NoRead:
        break;
    }
    co_await stay_open();
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Runs one side of a session; a client that goes away ends it with at most one line on stderr.
awaitable<void> quietly(awaitable<void> task) {
    // No exception may leave here: the || in serve() waits for a side that succeeds, so a side
    // ending in an exception would leave the other running. Swallowing it turns each end into a
    // success.
    try {
        co_await std::move(task);
    } catch (const asio::system_error& e) {
        // Both codes belong to a normal end: eof is the client closing, and operation_aborted is
        // this side being cancelled because the other one finished.
        if (e.code() != asio::error::eof && e.code() != asio::error::operation_aborted)
            note("connection lost: " + e.code().message());
    } catch (const std::exception& e) {
        note(std::string("connection dropped: ") + e.what());
    }
}

awaitable<void> serve(Connection& c, tcp::acceptor& acceptor) {
    if (c.options.mode == Mode::NoRead) {
        // Nothing is read, so the client's close goes unseen: make way when the next one knocks.
        co_await acceptor.async_wait(tcp::acceptor::wait_read, use_awaitable);
        co_return;
    }
    // When one side ends, the other is cancelled and waited for. Both are therefore done with the
    // Connection before the caller destroys it.
    co_await (quietly(read_client(c)) || quietly(play(c)));
}

// Declared here because accept_clients() opens the port again after a restart. The port is passed
// apart from the options, as with --port 0 the number in use differs from the one asked for.
tcp::acceptor listen(const asio::any_io_executor& executor, const Options& o, unsigned short port);

awaitable<void> accept_clients(tcp::acceptor& acceptor, const Options& options,
                               std::ofstream* record) {
    for (;;) {
        asio::error_code ec;
        // The loop serves a client to its end before it accepts again; others wait in the system's
        // queue until then.
        tcp::socket socket =
            co_await acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
        if (ec) {
            note("accept failed: " + ec.message());
            // Keeps an error that persists from turning the loop into a busy one that floods
            // stderr.
            co_await sleep_for(100ms);
            continue;
        }
        // Lets each small write leave at once, which the split modes and --segment-lines need.
        // This call and the next take `ec` and so don't throw if the client has already gone.
        socket.set_option(tcp::no_delay(true), ec);
        const auto peer = socket.remote_endpoint(ec);
        note("client " + peer.address().to_string() + ":" + std::to_string(peer.port()) +
             " connected");
        Connection connection{std::move(socket), options, record};
        co_await quietly(serve(connection, acceptor));
        connection.socket.close(ec);
        note("client disconnected");
        // Checked before the restart, so with --once day mode also ends at its first restart. When
        // this coroutine returns, io.run() has no work left and main() exits.
        if (options.once)
            co_return;
        if (connection.restarting) { // refused until the device is up again
            // Read before the close, as a closed acceptor has no endpoint. Closing it is what
            // makes the system refuse clients meanwhile. If the port can't be opened again,
            // listen() throws and the program ends with code 1.
            const unsigned short port = acceptor.local_endpoint().port();
            acceptor.close(ec);
            co_await sleep_for(5s);
            acceptor = listen(acceptor.get_executor(), options, port);
            note("up again");
        }
    }
}

std::uint64_t number(std::string_view flag, const char* text, std::uint64_t max) {
    std::uint64_t value = 0;
    const std::string_view digits = text;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The digits must fill the whole argument: "12x" stops early, and "", "-1" and " 5" aren't
    // numbers to from_chars. The bound `max` is what makes the narrowing casts in parse()
    // lossless.
    if (error != std::errc() || end != digits.data() + digits.size() || value > max)
        throw std::invalid_argument(std::string(flag) + " needs a number up to " +
                                    std::to_string(max) + ", not '" + text + "'");
    return value;
}

Mode mode_named(std::string_view name) {
    for (const auto& [known, mode] : mode_names) {
        if (name == known)
            return mode;
    }
    throw std::invalid_argument("unknown mode '" + std::string(name) + "'");
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        // Takes the next argument and moves `i` past it, so the loop doesn't read it as an option.
        // It must be called once per option. The value may itself begin with "--", and an option
        // given twice keeps its last value.
        const auto value = [&] {
            if (i + 1 == argc)
                throw std::invalid_argument(std::string(flag) + " needs a value");
            return argv[++i];
        };
        if (flag == "--port")
            o.port = static_cast<unsigned short>(number(flag, value(), 65535));
        else if (flag == "--bind")
            o.bind = value();
        else if (flag == "--mode")
            o.mode = mode_named(value());
        else if (flag == "--bytes")
            o.bytes = number(flag, value(), UINT64_MAX);
        else if (flag == "--line-bytes")
            o.line_bytes = number(flag, value(), 1 << 20);
        else if (flag == "--interval-ms")
            o.interval_ms = static_cast<unsigned>(number(flag, value(), 3'600'000));
        else if (flag == "--reset-delay-ms")
            o.reset_delay_ms = static_cast<unsigned>(number(flag, value(), 3'600'000));
        else if (flag == "--rate")
            o.rate = static_cast<unsigned>(number(flag, value(), 10'000'000));
        else if (flag == "--burst-every-s")
            o.burst_every_s = static_cast<unsigned>(number(flag, value(), 86'400));
        else if (flag == "--restart-every-s")
            o.restart_every_s = static_cast<unsigned>(number(flag, value(), 86'400));
        else if (flag == "--record")
            o.record = value();
        else if (flag == "--file")
            o.file = value();
        else if (flag == "--segment-lines")
            o.segment_lines = true;
        else if (flag == "--close-after-flood")
            o.close_after_flood = true;
        else if (flag == "--prompt-delay-ms")
            o.prompt_delay_ms = static_cast<unsigned>(number(flag, value(), 3'600'000));
        else if (flag == "--user")
            o.user = value();
        else if (flag == "--password")
            o.password = value();
        else if (flag == "--once")
            o.once = true;
        else if (flag == "--help")
            o.help = true;
        else
            throw std::invalid_argument("unknown option '" + std::string(flag) + "'");
    }
    // Tried here so that a wrong name is reported at the start and not when the first client
    // connects. play() opens the file anew for each connection.
    if (o.mode == Mode::File && !std::ifstream(o.file, std::ios::binary))
        throw std::invalid_argument("file mode needs a readable --file, not '" + o.file + "'");
    // An unset rate isn't equal to 0, so the default passes. The rate and the burst period are
    // divisors later on, and an interval of 0 would make normal mode send without a pause.
    if (o.rate == 0u || o.interval_ms == 0 || o.burst_every_s == 0 || o.restart_every_s == 0)
        throw std::invalid_argument(
            "--rate, --interval-ms, --burst-every-s and --restart-every-s must be above 0");
    // Asking for size 0 gives the shortest line possible, 57 bytes, so the limit follows by itself
    // when the text in flood_line() changes.
    if (o.mode == Mode::Flood && o.line_bytes < flood_line(0, 0).size())
        throw std::invalid_argument("--line-bytes must be at least " +
                                    std::to_string(flood_line(0, 0).size()) + " in flood mode");
    return o;
}

tcp::acceptor listen(const asio::any_io_executor& executor, const Options& o, unsigned short port) {
    // The address decides between IPv4 and IPv6. It must be written in numbers: make_address()
    // throws on a host name, which main() reports.
    const tcp::endpoint endpoint(asio::ip::make_address(o.bind), port);
    tcp::acceptor acceptor(executor, endpoint.protocol());
#ifndef _WIN32 // on Windows this would let two servers share the port
    // Must come before bind(). It lets the port be taken again while old connections on it are
    // still being wound up by the system, as after a restart in day mode.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
#endif
    if (o.mode == Mode::NoRead) // accepted sockets inherit it, so the client's writes soon block
        acceptor.set_option(asio::socket_base::receive_buffer_size(4096));
    acceptor.bind(endpoint);
    acceptor.listen();
    return acceptor;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::invalid_argument& e) {
        note(std::string(e.what()) + " (see --help)");
        // Code 2 is for a wrong command line and 1 for a failure while running, so a script can
        // tell them apart.
        return 2;
    }
    if (options.help) {
        std::cout << usage;
        return 0;
    }
    try {
        // Outlives the io_context, as the connections write through a plain pointer to it. It is
        // opened before listening, so a bad path fails before a client can connect.
        std::ofstream record;
        if (!options.record.empty()) {
            record.open(options.record, std::ios::app | std::ios::binary);
            if (!record)
                throw std::runtime_error("cannot open " + options.record);
        }
        asio::io_context io;
        tcp::acceptor acceptor = listen(io.get_executor(), options, options.port);
        // Asked from the socket, since with --port 0 the system picks the number. endl flushes the
        // line, so a script that waits for it through a pipe gets it at once.
        const tcp::endpoint local = acceptor.local_endpoint();
        std::cout << "listening on " << local.address().to_string() << ':' << local.port()
                  << std::endl;
        // An exception that leaves accept_clients() is thrown again here, comes out of io.run()
        // and reaches the catch below. Without the handler's rethrow it would be lost and the
        // program would end with 0.
        asio::co_spawn(io, accept_clients(acceptor, options, record.is_open() ? &record : nullptr),
                       [](std::exception_ptr e) {
                           if (e)
                               std::rethrow_exception(e);
                       });
        io.run();
    } catch (const std::exception& e) {
        note(e.what());
        return 1;
    }
    return 0;
}
