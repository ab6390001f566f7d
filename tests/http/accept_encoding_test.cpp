#include "http/accept_encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(NegotiateEncodingTest, PicksTheAcceptedCodingByQValue) {
  struct Case {
    std::vector<std::string> header;  // field lines; none: no header
    std::string want;                 // "" is the identity bytes
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{""}, ""},
      {{"gzip"}, "gzip"},
      {{"br"}, "br"},
      // What browsers send: the server's preference decides among equals.
      {{"gzip, deflate, br, zstd"}, "br"},
      {{"gzip, br"}, "br"},
      {{"br;q=0.8, gzip;q=0.8"}, "br"},
      {{"gzip;q=0.9, br;q=0.8"}, "gzip"},
      {{"br;q=0.5, gzip"}, "gzip"},
      {{"gzip;q=0.001"}, "gzip"},
      {{"deflate, zstd"}, ""},
      // q=0 refuses a coding.
      {{"br;q=0, gzip"}, "gzip"},
      {{"br;q=0, gzip;q=0.0"}, ""},
      {{"gzip;q=0"}, ""},
      // "*" stands for every coding not named.
      {{"*"}, "br"},
      {{"*;q=0"}, ""},
      {{"br;q=0, *"}, "gzip"},
      {{"*;q=0.1, gzip;q=0.5"}, "gzip"},
      {{"br, *;q=0"}, "br"},
      // identity competes only when named; refusing it leaves the identity bytes as the fallback.
      {{"identity"}, ""},
      {{"identity, gzip;q=0.5"}, ""},
      {{"identity;q=0.5, gzip"}, "gzip"},
      {{"identity;q=1, br;q=1"}, "br"},
      {{"identity;q=0, *;q=0"}, ""},
      {{"identity;q=0, gzip"}, "gzip"},
      // Names and parameter names without regard to case; "x-gzip" is gzip.
      {{"GZIP;Q=1"}, "gzip"},
      {{"Br"}, "br"},
      {{"x-gzip"}, "gzip"},
      // A malformed q-value makes its coding unacceptable.
      {{"br;q=1.5, gzip;q=0.2"}, "gzip"},
      {{"br;q=abc"}, ""},
      {{"br;q=0.1234"}, ""},
      {{"br;q=\"1\""}, ""},
      // Several field lines count as one list.
      {{"gzip;q=0.2", "br;q=0.1"}, "gzip"},
      {{"gzip", "br;q=0"}, "gzip"},
      // White space around members and parameters.
      {{"  br ; q=0.3 ,gzip ;q=0.4"}, "gzip"},
  };
  const std::vector<std::string_view> both = {"br", "gzip"};
  for (const auto& tc : cases) {
    std::string shown;
    for (const auto& line : tc.header) shown += "[" + line + "]";
    SCOPED_TRACE(shown);
    EXPECT_EQ(http::NegotiateEncoding(tc.header, both), tc.want);
  }
}

TEST(NegotiateEncodingTest, ChoosesOnlyAmongTheCodingsTheServerHas) {
  const std::vector<std::string_view> gzip_only = {"gzip"};
  EXPECT_EQ(http::NegotiateEncoding(std::vector<std::string>{"br"}, gzip_only), "");
  EXPECT_EQ(http::NegotiateEncoding(std::vector<std::string>{"br, gzip;q=0.1"}, gzip_only), "gzip");
  EXPECT_EQ(http::NegotiateEncoding(std::vector<std::string>{"*"}, gzip_only), "gzip");
  EXPECT_EQ(http::NegotiateEncoding(std::vector<std::string>{"gzip, br"}, {}), "");
}

}  // namespace
