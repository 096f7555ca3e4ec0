/*
 * Walks a client through user name, password and shell, one line at a time; the shell is the last
 * stage, and no line leads out of it.
 */
#include "login_console.h"

namespace velqor::sim {

LoginConsole::Answer LoginConsole::take(std::string_view line) {
    switch (stage_) {
    case Stage::User:
        typed_user_ = std::string(line);
        stage_ = Stage::Password;
        return {std::string(line) + "\r\n", "Password: "};
    case Stage::Password: {
        // With just one of the two set, the other must be typed empty.
        const bool fixed = user_ || password_;
        if (fixed && (typed_user_ != user_.value_or("") || line != password_.value_or(""))) {
            stage_ = Stage::User;
            return {"\r\nLogin incorrect\r\n", first_prompt()};
        }
        stage_ = Stage::Shell;
        return {"\r\nWelcome to the Velqor debug shell\r\n", "# "};
    }
    case Stage::Shell:
        break;
    }
    return {std::string(line) + "\r\n", "# "};
}

} // namespace velqor::sim
