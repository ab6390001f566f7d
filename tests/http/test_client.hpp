// Test helpers: a server on a free 127.0.0.1 port and a raw HTTP/1.1 client over real sockets.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "http/server.hpp"

namespace httptest {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

struct Response {
  int status = 0;
  bhttp::fields headers;
  std::string body;
  bool keep_alive = true;

  std::string Header(std::string_view name) const {
    auto it = headers.find(boost::beast::string_view(name.data(), name.size()));
    return it == headers.end() ? std::string() : std::string(it->value());
  }
  bool Has(std::string_view name) const {
    return headers.find(boost::beast::string_view(name.data(), name.size())) != headers.end();
  }
};

// A connected socket whose every read waits at most `timeout` for data (then timed_out). A
// receive timeout on the socket would not do: the blocking read goes back to waiting without one.
class TimedStream {
 public:
  TimedStream(tcp::socket& socket, std::chrono::milliseconds timeout)
      : socket_(socket), timeout_(timeout) {}

  using executor_type = tcp::socket::executor_type;
  executor_type get_executor() { return socket_.get_executor(); }

  template <class Buffers>
  size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    pollfd p{socket_.native_handle(), POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, static_cast<int>(timeout_.count()))) < 0 && errno == EINTR) {
    }
    if (ready <= 0) {
      ec = ready == 0 ? asio::error::timed_out
                      : boost::system::error_code(errno, boost::system::system_category());
      return 0;
    }
    return socket_.read_some(buffers, ec);
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  tcp::socket& socket_;
  std::chrono::milliseconds timeout_;
};

// One client connection; every read gives up after `timeout` so a fault cannot hang a test.
class Client {
 public:
  explicit Client(uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10))
      : socket_(io_), reader_(socket_, timeout) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }

  bool Send(std::string_view raw) {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(raw.data(), raw.size()), ec);
    return !ec;
  }

  // Reads one answer; none when the connection ended or timed out first.
  std::optional<Response> Read(bool head_request = false) {
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(64 << 20);
    parser.skip(head_request);
    boost::system::error_code ec;
    bhttp::read(reader_, buffer_, parser, ec);
    if (ec) return std::nullopt;
    Response r;
    auto msg = parser.release();
    r.status = static_cast<int>(msg.result_int());
    r.keep_alive = msg.keep_alive();
    for (const auto& f : msg) r.headers.insert(f.name_string(), f.value());
    r.body = std::move(msg.body());
    return r;
  }

  std::optional<Response> Request(std::string_view method, std::string_view target,
                                  std::string_view extra_headers = "", std::string_view body = "") {
    std::string raw = std::string(method) + " " + std::string(target) +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(extra_headers);
    if (!body.empty()) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "\r\n";
    raw += body;
    if (!Send(raw)) return std::nullopt;
    return Read(method == "HEAD");
  }

  // Raw bytes as they come (what the buffer already holds first); "" at the end or on timeout.
  std::string ReadSome() {
    if (buffer_.size() > 0) {
      std::string out(static_cast<const char*>(buffer_.data().data()), buffer_.size());
      buffer_.consume(buffer_.size());
      return out;
    }
    char buf[65536];
    boost::system::error_code ec;
    size_t n = reader_.read_some(asio::buffer(buf), ec);
    if (ec) return {};
    return std::string(buf, n);
  }

  // Reads until `marker` has arrived; returns everything read (short of it on end or timeout).
  std::string ReadUntil(std::string_view marker) {
    std::string all;
    while (all.find(marker) == std::string::npos) {
      std::string part = ReadSome();
      if (part.empty()) break;
      all += part;
    }
    return all;
  }

  // True when the server closed the connection (end of stream or reset) before the timeout.
  bool WaitClosed() {
    buffer_.consume(buffer_.size());
    char buf[4096];
    for (;;) {
      boost::system::error_code ec;
      reader_.read_some(asio::buffer(buf), ec);
      if (!ec) continue;
      return ec == asio::error::eof || ec == asio::error::connection_reset;
    }
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  TimedStream reader_;
  boost::beast::flat_buffer buffer_;
};

// A Server over a router, serving on a free 127.0.0.1 port in a thread of its own.
class TestServer {
 public:
  explicit TestServer(std::shared_ptr<http::Router> router, http::ServerOptions options = {}) {
    options.addr = "127.0.0.1:0";
    options.handler = router;
    if (options.io_threads == 0) options.io_threads = 2;
    server_ = std::make_unique<http::Server>(std::move(options));
    auto l = http::Listener::Listen(base::Context::Background(), "127.0.0.1:0");
    if (!l) throw std::runtime_error(l.error().message());
    port_ = l->Port();
    thread_ = std::thread([this, listener = *l] { serve_result_ = server_->Serve(listener); });
  }
  ~TestServer() {
    (void)server_->Close();
    if (thread_.joinable()) thread_.join();
  }

  http::Server& server() { return *server_; }
  uint16_t port() const { return port_; }
  // Waits for Serve to return and gives its result.
  base::Status Join() {
    if (thread_.joinable()) thread_.join();
    return serve_result_;
  }

 private:
  std::unique_ptr<http::Server> server_;
  uint16_t port_ = 0;
  std::thread thread_;
  base::Status serve_result_;
};

// A route's own refusal (a full stream lane or share): 503 with a small JSON body.
inline void AnswerBusyJSON(http::ResponseWriter& w, http::Request&) {
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(503);
  w.Write("{\"error\":\"busy\"}\n");
}

// A gate that handlers wait on until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // True when opened before the timeout.
  bool Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace httptest
