// Automatic-update switches over a real database: the normal form, effective switches, setting
// and the disabled set.
#include "clientserver/installs/update_policy.hpp"

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "clientserver/test_server.hpp"
#include "ent/client.hpp"

namespace clientserver {
namespace {

// Exercises the per-user automatic-update switches, from the normal form of a package id up to
// what is stored and read back. Saves go through setAutoUpdatePolicy, and the tests then compare
// the raw rows with what the two reading functions report. The rule throughout is one row per user
// and normalized package id, also when first saves run at the same moment. A package without a row
// counts as switched on.
class UpdatePolicyTest : public testing::InProcessServerTest {
 protected:
  std::vector<ent::ClientAppUpdatePolicy> Rows() {
    return s_->db->ClientAppUpdatePolicy().Query().All(ctx_).value();
  }
};

TEST(NormalizePolicyPackageIDTest, TrimsAndLowerCasesOnly) {
  EXPECT_EQ(normalizePolicyPackageID("  Sample-App\t"), "sample-app");
  // Unicode blanks at the ends are trimmed and Ä is lower-cased too, while the inner space and the
  // percent escape stay as they are.
  EXPECT_EQ(normalizePolicyPackageID("\u3000Ä.B/C%20 D\u00a0"), "ä.b/c%20 d");
  EXPECT_EQ(normalizePolicyPackageID(" \n "), "");
}

TEST_F(UpdatePolicyTest, SwitchingOffAndOnKeepsOneRow) {
  auto off = setAutoUpdatePolicy(*s_, ctx_, "alice", " Org.Example.Notes ", false);
  ASSERT_TRUE(off) << off.error().message();
  EXPECT_EQ(off->ToJSON(), (boost::json::object{{"packageId", "org.example.notes"},
                                                {"autoUpdateEnabled", false}}));
  EXPECT_EQ(disabledAutoUpdatePackageIDs(*s_, ctx_, "alice").value(),
            (std::unordered_set<std::string>{"org.example.notes"}));
  auto first = Rows();
  ASSERT_EQ(first.size(), 1u);

  ASSERT_TRUE(setAutoUpdatePolicy(*s_, ctx_, "alice", "ORG.EXAMPLE.NOTES", true));
  auto second = Rows();
  ASSERT_EQ(second.size(), 1u);
  // The same id and creation time show that the row was updated in place, not deleted and inserted
  // again.
  EXPECT_EQ(second[0].ID, first[0].ID);
  EXPECT_TRUE(second[0].AutoUpdateEnabled);
  EXPECT_EQ(second[0].CreatedAt, first[0].CreatedAt);
  // Not earlier, rather than later, because both saves may read the same clock value.
  EXPECT_FALSE(second[0].UpdatedAt.Before(first[0].UpdatedAt));
  EXPECT_TRUE(disabledAutoUpdatePackageIDs(*s_, ctx_, "alice").value().empty());

  // Switching on a package without a row stores a row too.
  ASSERT_TRUE(setAutoUpdatePolicy(*s_, ctx_, "alice", "fresh", true));
  EXPECT_EQ(Rows().size(), 2u);

  auto blank = setAutoUpdatePolicy(*s_, ctx_, "alice", " ", false);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "package ID is required");
  EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(UpdatePolicyTest, FirstSavesOfOneSwitchAtOnceAllSucceed) {
  // Each round, several saves of a package without a row start together, on and off mixed.
  constexpr int kSavers = 6, kRounds = 15;
  for (int round = 0; round < kRounds; ++round) {
    std::string pkg = "race-" + std::to_string(round);
    // Holds every saver until all six have arrived, so that their first saves overlap.
    std::latch go(kSavers);
    std::vector<std::future<base::Result<ClientAppUpdatePolicyDTO>>> saves;
    for (int i = 0; i < kSavers; ++i) {
      // A real thread per saver is required: deferred calls would run one by one in get(), and the
      // first would wait at the latch for good. The value of on is taken at capture because i
      // keeps changing.
      saves.push_back(std::async(std::launch::async, [&, on = i % 2 == 0] {
        go.arrive_and_wait();
        return setAutoUpdatePolicy(*s_, ctx_, "racer", pkg, on);
      }));
    }
    for (auto& f : saves) {
      auto saved = f.get();
      EXPECT_TRUE(saved) << pkg << ": " << saved.error().message();
    }
  }
  EXPECT_EQ(Rows().size(), static_cast<size_t>(kRounds)) << "one row per package";
}

TEST_F(UpdatePolicyTest, EffectiveSwitches) {
  ASSERT_TRUE(setAutoUpdatePolicy(*s_, ctx_, "alice", "off", false));
  ASSERT_TRUE(setAutoUpdatePolicy(*s_, ctx_, "bob", "shared", false));
  // "OFF" and " off " fall together into one key and blank ids vanish. "shared" is off for bob
  // only, so alice still gets true.
  auto got =
      effectiveAutoUpdatePolicies(*s_, ctx_, "alice", {"OFF", " off ", "shared", "", "  ", "New"});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, (std::unordered_map<std::string, bool>{
                      {"off", false}, {"shared", true}, {"new", true}}));
  // Only blank ids: no entry and no query (a closed database would fail one).
  ASSERT_TRUE(s_->db->Close());
  auto none = effectiveAutoUpdatePolicies(*s_, ctx_, "alice", {"", " "});
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(effectiveAutoUpdatePolicies(*s_, ctx_, "alice", {"x"}));
  EXPECT_FALSE(disabledAutoUpdatePackageIDs(*s_, ctx_, "alice"));
}

}  // namespace
}  // namespace clientserver
