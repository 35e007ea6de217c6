/*
 * Checks how a port text is parsed, when a port setting gives way to its default, and which hosts
 * and origins are accepted. Tables feed literal cases to one function each; the other tests change
 * a process-wide environment variable between calls, so they hold only while the setting is read
 * afresh at each call. They unset it at both ends to keep runs independent.
 */
#include <gtest/gtest.h>

#include "common/env.h"

namespace {

// A single leading plus and leading zeros are accepted, so "00080" is 80. The range is that of 16
// bits: 65535 passes, while 65536 and the twenty-digit number must be refused, not wrapped.
TEST(ParsePort, AcceptsAndRejectsAsTheServersDo) {
  struct Case { const char* text; std::optional<std::uint16_t> port; };
  const Case cases[] = {
      {"4892", 4892}, {"+4892", 4892}, {"00080", 80}, {"65535", 65535}, {"0", 0},
      {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"-1", std::nullopt},
      {" 4892", std::nullopt}, {"4892 ", std::nullopt}, {"65536", std::nullopt},
      {"48a2", std::nullopt}, {"4892.0", std::nullopt}, {"++4892", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zentu::parse_port(c.text), c.port) << '"' << c.text << '"';
}

TEST(PortFromEnv, FallsBackWhenUnsetInvalidOrNotUtf8) {
  unsetenv("ZENTU_TEST_PORT");
  EXPECT_EQ(zentu::port_from_env("ZENTU_TEST_PORT", 4891), 4891);
  setenv("ZENTU_TEST_PORT", "+4892", 1);
  EXPECT_EQ(zentu::port_from_env("ZENTU_TEST_PORT", 4891), 4892);
  setenv("ZENTU_TEST_PORT", "abc", 1);
  EXPECT_EQ(zentu::port_from_env("ZENTU_TEST_PORT", 4891), 4891);
  setenv("ZENTU_TEST_PORT", "\xff\xfe", 1);
  EXPECT_EQ(zentu::port_from_env("ZENTU_TEST_PORT", 4891), 4891);
  unsetenv("ZENTU_TEST_PORT");
}

}  // namespace

#include "common/origin_policy.h"

namespace {

TEST(OriginPolicy, LoopbackHostsOnlyWithOurPort) {
  struct Case { const char* host; bool ok; };
  const Case cases[] = {
      {"127.0.0.1:4891", true}, {"localhost:4891", true}, {"LOCALHOST:4891", true},
      {"[::1]:4891", true}, {"127.0.0.1:4890", false}, {"evil.example:4891", false},
      {"127.0.0.1.evil.example:4891", false}, {"localhost", false}, {"", false},
      {"127.0.0.1:+4891", false}, {"[::1]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zentu::is_loopback_host(c.host, 4891), c.ok) << c.host;
  // Without a port in the host, port 80 is meant, HTTP's default; that is why plain "localhost"
  // fails above against 4891.
  EXPECT_TRUE(zentu::is_loopback_host("localhost", 80));
}

TEST(OriginPolicy, AdmittedOriginsComeFromTheSetting) {
  unsetenv("ZENTU_ALLOWED_ORIGINS");
  EXPECT_TRUE(zentu::admitted_origins().empty());
  setenv("ZENTU_ALLOWED_ORIGINS", " https://a.example , http://127.0.0.1:3000,", 1);
  auto list = zentu::admitted_origins();
  // Three comma-separated pieces give two entries: spaces are trimmed and the empty piece after
  // the last comma is dropped.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(zentu::is_origin_admitted("https://a.example", list));
  EXPECT_TRUE(zentu::is_origin_admitted("http://127.0.0.1:3000", list));
  EXPECT_FALSE(zentu::is_origin_admitted("https://b.example", list));
  unsetenv("ZENTU_ALLOWED_ORIGINS");
}

}  // namespace
