// The board's command line: where each kind of caller connects, and the
// settings that follow from the host directory.
#include "minihost/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace minihost {
namespace {

// Adds the program name and the door and directory options after the case's own arguments, so that
// a case holds only what it is about and a refusal comes from that, not from a missing door.
bool Parse(std::vector<std::string> args, Options& o, std::string& error) {
    args.insert(args.begin(), "krv-minihost");
    for (const char* a : {"--door", "/bin/true", "--host-dir", "/srv/bbs", "--node-dir", "/srv/node"})
        args.emplace_back(a);
    std::vector<char*> argv;
    // Pointers are taken only once the list is complete: a later insertion could move the strings
    // and leave them dangling.
    for (auto& a : args) argv.push_back(a.data());
    return ParseOptions(static_cast<int>(argv.size()), argv.data(), o, error);
}

struct AddressCase {
    const char* name;
    std::vector<std::string> args;
    // A port of -1 stands for a kind that was not asked for; 0 is a real request, as SshOnly
    // shows.
    Address telnet, ssh, web;
};

class Addresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(Addresses, AreTakenFromTheirOptions) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(GetParam().args, o, error)) << error;
    // The first std::pair fixes the element type for the bare braces after it. Each case compares
    // all three addresses, so an option that lands in another kind's address fails too.
    for (auto [got, want] : {std::pair{o.telnet, GetParam().telnet}, {o.ssh, GetParam().ssh}, {o.web, GetParam().web}}) {
        EXPECT_EQ(got.host, want.host);
        EXPECT_EQ(got.port, want.port);
    }
}

// Brackets separate an IPv6 address's colons from the one before the port, and are dropped from
// the host: "[::1]:8080" gives "::1" and 8080.
INSTANTIATE_TEST_SUITE_P(
    Options, Addresses,
    ::testing::Values(
        AddressCase{"TelnetOnly", {"--listen", "0.0.0.0:23"}, {"0.0.0.0", 23}, {}, {}},
        AddressCase{"SshOnly", {"--ssh", "127.0.0.1:0"}, {"127.0.0.1", -1}, {"127.0.0.1", 0}, {}},
        AddressCase{"AllThree", {"--listen", "h:1", "--ssh", "h:2", "--web", "h:3"}, {"h", 1}, {"h", 2}, {"h", 3}},
        AddressCase{"Ipv6InBrackets", {"--web", "[::1]:8080"}, {"127.0.0.1", -1}, {}, {"::1", 8080}}),
    [](const auto& p) { return std::string(p.param.name); });

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefusedWithAMessage) {
    Options o;
    std::string error;
    EXPECT_FALSE(Parse(GetParam().args, o, error));
    // The whole text is compared, so rewording a message in the parser means changing it here.
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    ::testing::Values(BadCase{"NoAddress", {}, "--listen, --ssh or --web is missing"},
                      BadCase{"NoPort", {"--ssh", "localhost"}, "--ssh wants HOST:PORT, not \"localhost\""},
                      BadCase{"PortTooHigh", {"--web", "h:65536"}, "--web wants HOST:PORT, not \"h:65536\""},
                      BadCase{"NoHost", {"--listen", ":23"}, "--listen wants HOST:PORT, not \":23\""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Options, TheHostKeyLivesInTheHostDirectoryAndOriginsAddUp) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"--ssh", "h:22", "--web-origin", "https://a.example", "--web-origin", "https://b.example"}, o,
                      error));
    // No key option is given: the path follows from the /srv/bbs that Parse passes as --host-dir.
    EXPECT_EQ(o.hostKey, "/srv/bbs/ssh_host_key");
    // A repeated --web-origin appends in the order given instead of replacing the earlier one.
    EXPECT_EQ(o.webOrigins, (std::vector<std::string>{"https://a.example", "https://b.example"}));
    EXPECT_FALSE(o.pageDir.empty());
}

}  // namespace
}  // namespace minihost
