// The console of the simulator's login mode, without the network: a device that asks for a user
// name and a password, then gives a shell prompt. What it is told comes a line at a time; what
// it answers is text to send now, and the prompt to write once the device is ready again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velqor::sim {

class LoginConsole {
public:
    // Any user name and password are accepted when `user` and `password` are both unset;
    // otherwise only that pair ("Login incorrect" and the login prompt again for others).
    LoginConsole(std::optional<std::string> user, std::optional<std::string> password)
        : user_(std::move(user)), password_(std::move(password)) {}

    struct Answer {
        std::string now;    // sent at once (the echo, "Login incorrect", ...)
        std::string prompt; // written after the device's delay
    };

    // The first prompt, "login: ".
    static std::string first_prompt() { return "login: "; }
    // The answer to a line the client typed at a prompt (without its CR LF). The user name and
    // the shell's lines are echoed, the password is not.
    Answer take(std::string_view line);
    bool logged_in() const { return stage_ == Stage::Shell; }

private:
    enum class Stage { User, Password, Shell };
    std::optional<std::string> user_, password_;
    Stage stage_ = Stage::User;
    std::string typed_user_;
};

} // namespace velqor::sim
