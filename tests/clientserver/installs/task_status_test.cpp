// What a platform install's task status makes of an install and of an update, over real HTTP
// against the built service and the gRPC stand-in, for every status of the table of cases that
// the web client's tests share: an error status is a failure in the history row and in the
// queue item, while the install answer keeps its form.
#include <gtest/gtest.h>

#include "clientserver/installs/catalogue_suite.hpp"
#include "support/shared_cases.hpp"

namespace installs_test {
namespace {

class TaskStatus : public CatalogueSuite {
 protected:
  // Every install answers with this status and the detail "detail <number>".
  static void AnswerWith(int number) {
    standin_->OnInstall([number](grpc::ServerContext*, const pmpb::InstallQVBRequest&,
                                 pmpb::InstallQVBResponse* resp) {
      resp->mutable_task_info()->set_task_id("t-" + std::to_string(number));
      resp->mutable_task_info()->set_status(static_cast<pmpb::PendingTaskStatus>(number));
      resp->mutable_task_info()->set_detail("detail " + std::to_string(number));
      return grpc::Status::OK;
    });
  }
};

TEST_F(TaskStatus, ErrorStatusesAreFailuresInTheRowAndTheQueue) {
  boost::json::array cases = testsupport::SharedCases("install-task-statuses.json");
  ASSERT_EQ(cases.size(), 10u) << "the nine statuses and a number without a name";
  for (const auto& c : cases) {
    int number = static_cast<int>(c.at("number").as_int64());
    std::string status(c.at("status").as_string());
    bool failed = c.at("failed").as_bool();
    std::string failure =
        "install task ended with " + status + ": detail " + std::to_string(number);
    std::string user = "status-" + std::to_string(number);
    int64_t src = Source(user);
    std::string pkg = "p.status" + std::to_string(number);
    int64_t app = App(src, Version("2", "https://cdn.example/s.qvb"), {}, pkg);
    AnswerWith(number);

    // The install answers as it always did; the row tells the outcome.
    auto a = Call(user, "POST", "/install", Body(app));
    ASSERT_EQ(a.status, 200) << status << ": " << a.body;
    EXPECT_EQ(a.json, js::parse(R"({"mode":"nimbro-go-sdk","taskId":"t-)" + std::to_string(number) +
                                R"(","status":")" + status + R"(","detail":"detail )" +
                                std::to_string(number) + R"("})"))
        << status;
    auto rows = History(user);
    ASSERT_EQ(rows.size(), 1u) << status;
    EXPECT_EQ(rows[0].result, failed ? "FAILED" : "SUCCESS") << status;
    EXPECT_EQ(rows[0].error, failed ? failure : "") << status;

    // An update with the same answer: the item, the run and the row.
    standin_->SetInstalled({InstalledApp(pkg, "1")});
    auto run = Call(user, "POST", "/updates/run", "{}");
    ASSERT_EQ(run.status, 200) << status << ": " << run.body;
    EXPECT_EQ(run.json.at("status"), failed ? "failed" : "success") << status;
    const auto& item = run.json.at("items").at(0);
    EXPECT_EQ(item.at("status"), failed ? "failed" : "success") << status;
    EXPECT_EQ(item.at("detail").as_string(), failed ? failure : "detail " + std::to_string(number))
        << status;
    rows = History(user);
    ASSERT_EQ(rows.size(), 2u) << status;
    EXPECT_EQ(rows[1].result, failed ? "FAILED" : "SUCCESS") << status;
    EXPECT_EQ(rows[1].error, failed ? failure : "") << status;
  }
}

}  // namespace
}  // namespace installs_test
