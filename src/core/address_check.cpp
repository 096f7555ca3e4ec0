#include "core/address_check.h"

#include <asio/ip/address.hpp>

#include <algorithm>

namespace velqor {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Letters, digits, '-' and '_' (some networks' names have them); bytes of non-ASCII letters
// (internationalised names) are left to the resolver.
bool host_name_character(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '-' || c == '_';
}

// Four decimal numbers from 0 to 255 without leading zeros, between single dots. Checked here,
// not by the system, which takes other forms on some platforms (Windows reads "10.0.0" as
// 10.0.0.0, and a resolver may read "010" as octal).
bool dotted_quad(std::string_view host) {
    int parts = 0;
    for (std::size_t start = 0; start <= host.size(); ++parts) {
        const std::size_t end = std::min(host.find('.', start), host.size());
        const std::string_view part = host.substr(start, end - start);
        if (part.empty() || part.size() > 3 || !all_digits(part) ||
            (part.size() > 1 && part.front() == '0') || std::stoi(std::string(part)) > 255)
            return false;
        start = end + 1;
    }
    return parts == 4;
}

std::string quoted(std::string_view host) {
    std::string text = "\"";
    text.append(host).append("\"");
    return text;
}

std::string no_port(std::uint16_t port) {
    std::string text = "Type the address without a port: the device's debug port, ";
    text.append(std::to_string(port)).append(", is always used.");
    return text;
}

} // namespace

std::string address_problem(std::string_view host, std::uint16_t port) {
    if (host.size() > max_host_length) {
        std::string text = "The address is ";
        text.append(std::to_string(host.size()))
            .append(" characters long; an address or host name has at most ")
            .append(std::to_string(max_host_length))
            .append(".");
        return text;
    }
    asio::error_code error;
    if (host.front() == '[') {
        const auto close = host.find(']');
        if (close != std::string_view::npos && close + 1 < host.size() && host[close + 1] == ':')
            return no_port(port);
        return quoted(host) + ": type an IPv6 address without brackets, as in ::1.";
    }
    if (host.find(':') != std::string_view::npos) {
        (void)asio::ip::make_address_v6(std::string(host), error);
        if (!error)
            return {};
        const auto colon = host.rfind(':');
        if (host.find(':') == colon && all_digits(host.substr(colon + 1)))
            return no_port(port);
        return quoted(host) + " is not an IPv6 address.";
    }
    // Only digits and dots: meant as an IPv4 address.
    if (std::any_of(host.begin(), host.end(), is_digit) &&
        std::all_of(host.begin(), host.end(), [](char c) { return is_digit(c) || c == '.'; })) {
        if (dotted_quad(host))
            return {};
        return quoted(host) +
               " is not an IPv4 address: that is four numbers from 0 to 255, as in 192.168.1.100.";
    }
    // A host name: labels of letters, digits and hyphens, separated by single dots (one final
    // dot allowed), none longer than 63 characters.
    std::string_view rest = host;
    if (rest.back() == '.')
        rest.remove_suffix(1);
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find('.', start), rest.size());
        const std::string_view label = rest.substr(start, end - start);
        if (label.empty() || label.size() > 63 ||
            !std::all_of(label.begin(), label.end(), host_name_character))
            return quoted(host) +
                   " is not an IP address or a host name: a host name has letters, digits and "
                   "'-' between single dots.";
        start = end + 1;
    }
    return {};
}

} // namespace velqor
