// The address field's check: what connects, and the word for what can't.
#include "core/address_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs a table of typed addresses through address_problem and compares the message with what each
// row expects. An empty `problem` demands an empty result; otherwise the text need only occur
// somewhere in the message. Some rows therefore pin a whole sentence and others just the part that
// tells one kind of error from another.
struct Case {
    std::string host;
    std::string problem; // a part of the problem's text; empty: accepted
};

TEST(AddressCheck, AcceptsAddressesAndHostNamesAndNamesWhatIsWrong) {
    // 300 characters is over the limit of 253, and the message has to state both numbers.
    const std::string long_name(300, 'a');
    // Near misses sit side by side: a final dot is accepted after a host name but not in "1.2.3.",
    // and a label of 64 characters is one over DNS's limit of 63.
    const Case cases[] = {
        {"192.168.1.100", ""},
        {"127.0.0.1", ""},
        {"::1", ""},
        {"fe80::1:2", ""},
        {"localhost", ""},
        {"device-7.lab.example", ""},
        {"device-7.lab.example.", ""},
        {"rack_3", ""},
        {"256.1.1.1", "\"256.1.1.1\" is not an IPv4 address: that is four numbers from 0 to 255"},
        {"10.0.0", "not an IPv4 address"},
        {"10.0.0.256", "not an IPv4 address"},
        {"192.168.010.1", "not an IPv4 address"}, // octal to some resolvers
        {"0.0.0.0", ""},
        {"1.2.3.", "not an IPv4 address"},
        {"1.2.3.4.5", "not an IPv4 address"},
        {"127.0.0.1:60077", "Type the address without a port: the device's debug port, 60077, "
                            "is always used."},
        {"device:23", "without a port"},
        {"[::1]", "\"[::1]\": type an IPv6 address without brackets, as in ::1."},
        {"[::1]:60077", "without a port"},
        {"::1::2", "\"::1::2\" is not an IPv6 address."},
        {"a b", "\"a b\" is not an IP address or a host name"},
        {"a..b", "not an IP address or a host name"},
        {".", "not an IP address or a host name"},
        {"dev/1", "not an IP address or a host name"},
        {std::string(64, 'x') + ".lab", "not an IP address or a host name"},
        {long_name, "The address is 300 characters long; an address or host name has at most 253."},
    };
    for (const Case& c : cases) {
        const std::string problem = velqor::address_problem(c.host, 60077);
        if (c.problem.empty())
            EXPECT_EQ(problem, "") << c.host;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.host << ": " << problem;
    }
}

} // namespace
