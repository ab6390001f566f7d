// The event stream copy against a recording writer and a scripted body: every chunk is written
// and flushed as it is read, under its own write deadline, and each way of ending is reported.
#include <gtest/gtest.h>

#include <deque>
#include <variant>

#include "clientserver/relay/chat_events.hpp"

namespace clientserver {
namespace {

using namespace std::chrono_literals;

// Records what the copy does to the browser answer, in order.
class RecordingWriter : public http::ResponseWriter {
 public:
  http::Headers& Header() override { return headers_; }
  void WriteHeader(int) override {}
  bool Write(std::string_view data) override {
    log.push_back("write " + std::string(data));
    return write_ok;
  }
  base::Status Flush() override {
    log.push_back("flush");
    if (flush_error) return base::Fail(*flush_error);
    return base::Ok();
  }
  bool Flushed() const override { return false; }
  int Status() const override { return 200; }
  void SetWriteTimeout(std::chrono::nanoseconds d) override {
    log.push_back("deadline " + std::to_string(d.count() / 1'000'000'000) + "s");
  }

  std::vector<std::string> log;
  bool write_ok = true;
  std::optional<base::Error> flush_error;

 private:
  http::Headers headers_;
};

// Hands out the scripted reads: a chunk, the end (empty text) or a failure.
class ScriptedBody : public httpclient::Reader {
 public:
  using Step = std::variant<std::string, base::Error>;
  explicit ScriptedBody(std::deque<Step> steps, std::function<void()> on_read = nullptr)
      : steps_(std::move(steps)), on_read_(std::move(on_read)) {}

  base::Result<size_t> Read(char* buf, size_t n) override {
    ++reads;
    max_request = std::max(max_request, n);
    if (on_read_) on_read_();
    if (steps_.empty()) return 0;
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (auto* e = std::get_if<base::Error>(&step)) return base::Fail(*e);
    auto& chunk = std::get<std::string>(step);
    std::copy(chunk.begin(), chunk.end(), buf);
    return chunk.size();
  }

  int reads = 0;
  size_t max_request = 0;

 private:
  std::deque<Step> steps_;
  std::function<void()> on_read_;
};

const base::Context kLive = base::Context::Background();

TEST(CopySSE, WritesAndFlushesEachChunkAsItIsRead) {
  RecordingWriter w;
  ScriptedBody body({std::string("event: chat\n"), std::string("data: {}\n\n"), std::string()});
  EXPECT_TRUE(copySSE(kLive, w, body, 30s));
  EXPECT_EQ(w.log, (std::vector<std::string>{"deadline 30s", "write event: chat\n", "flush",
                                             "deadline 30s", "write data: {}\n\n", "flush"}));
  EXPECT_EQ(body.max_request, 32768u);
}

TEST(CopySSE, NoDeadlineChangeWithoutAPositiveDeadlineAndUnsupportedFlushIsTolerated) {
  RecordingWriter w;
  w.flush_error = base::Error(base::ErrorKind::Unavailable, "http: flush is not supported");
  ScriptedBody body({std::string("a"), std::string("b")});
  EXPECT_TRUE(copySSE(kLive, w, body, 0s));
  EXPECT_EQ(w.log, (std::vector<std::string>{"write a", "flush", "write b", "flush"}));
}

TEST(CopySSE, EndsWithTheFailureThatStoppedIt) {
  {  // the browser connection broke during a flush: nothing more is read
    RecordingWriter w;
    w.flush_error = base::Error(base::ErrorKind::Network, "write: broken pipe");
    ScriptedBody body({std::string("a"), std::string("b")});
    auto st = copySSE(kLive, w, body, 30s);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(base::ErrorKind::Network));
    EXPECT_EQ(body.reads, 1);
  }
  {  // a write the connection refuses
    RecordingWriter w;
    w.write_ok = false;
    ScriptedBody body({std::string("a"), std::string("b")});
    EXPECT_FALSE(copySSE(kLive, w, body, 30s));
    EXPECT_EQ(w.log, (std::vector<std::string>{"deadline 30s", "write a"}));
  }
  {  // reading from the source failed after one chunk
    RecordingWriter w;
    ScriptedBody body({std::string("a"), base::Error(base::ErrorKind::Network, "reset")});
    auto st = copySSE(kLive, w, body, 30s);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "reset");
    EXPECT_EQ(w.log.back(), "flush");
  }
}

TEST(CopySSE, CancellationIsSeenBeforeTheNextRead) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  RecordingWriter w;
  // The browser request ends while the first chunk is being read.
  ScriptedBody body({std::string("a"), std::string("b")}, cancel);
  auto st = copySSE(ctx, w, body, 30s);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(base::ErrorKind::Canceled));
  EXPECT_EQ(body.reads, 1);
  EXPECT_EQ(w.log, (std::vector<std::string>{"deadline 30s", "write a", "flush"}));
}

}  // namespace
}  // namespace clientserver
