// HttpPeer: a small real HTTP/1.1 server on 127.0.0.1 for tests, one thread per connection.
//
//   HttpPeer peer;
//   peer.Handle("GET", "/catalog.json", [](const PeerRequest& r, PeerResponse& w) {
//     w.SetHeader("Content-Type", "application/json");
//     w.body = "{}";
//   });
//   peer.Start();
//   Get(peer.URL("/catalog.json"));
//
// Every request is recorded for assertions. Stop() (and the destructor) ends every connection,
// also ones a client keeps open, and wakes handlers that wait with Sleep() or stream chunks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

using PeerHeaders = std::vector<std::pair<std::string, std::string>>;

struct PeerRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;  // raw, without "?"
  PeerHeaders headers;
  std::string body;
  int connection = 0;  // number of the connection it came on, from 1

  // First value of the header (name compared without regard to case), or "".
  std::string Header(std::string_view name) const;
  std::vector<std::string> HeaderValues(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // First value of a query parameter (not percent-decoded), or "".
  std::string QueryParam(std::string_view name) const;
};

class PeerStop;

// Writes a chunked body as the handler produces it; each chunk is sent at once.
class ChunkWriter {
 public:
  ChunkWriter(int fd, const PeerStop& stop) : fd_(fd), stop_(stop) {}
  // Sends one chunk; false when the client went away or the peer stops.
  bool Write(std::string_view data);
  // Waits; false when the peer stops first.
  bool Sleep(std::chrono::milliseconds d) const;
  // Keeps the stream open until the client goes away or the peer stops.
  void HoldOpen() const;
  bool Stopping() const;

 private:
  int fd_;
  const PeerStop& stop_;
  bool broken_ = false;
};

struct PeerResponse {
  int status = 200;
  PeerHeaders headers;                 // sent in order; duplicates allowed
  std::string body;                    // "Content-Length" is added unless a handler set it
  std::chrono::milliseconds delay{0};  // wait before the head is sent
  bool close = false;                  // close the connection after this answer
  bool drop = false;                   // close the connection without answering
  // When set, the body is sent chunked by this function instead of `body`.
  std::function<void(ChunkWriter&)> stream;

  void SetHeader(std::string name, std::string value);  // replaces every value
  void AddHeader(std::string name, std::string value);
  void Gzip();    // gzip-encodes body and sets "Content-Encoding: gzip"
  void Brotli();  // Brotli-encodes body and sets "Content-Encoding: br"
  void Redirect(int code, std::string location);
  void Stream(std::function<void(ChunkWriter&)> fn) { stream = std::move(fn); }
};

// Shared stop signal of one peer.
class PeerStop {
 public:
  void Fire();
  bool Fired() const;
  // Waits for d; false when the stop fired first.
  bool Sleep(std::chrono::milliseconds d) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool fired_ = false;
};

class HttpPeer {
 public:
  using Handler = std::function<void(const PeerRequest&, PeerResponse&)>;

  HttpPeer();
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  // Routes an exact path ("*" as method matches any method); unknown paths answer 404.
  void Handle(std::string method, std::string path, Handler handler);
  void Start();
  void Stop();

  uint16_t Port() const { return port_; }
  std::string Origin() const;  // "http://127.0.0.1:<port>"
  std::string URL(std::string_view target) const;

  std::vector<PeerRequest> Requests() const;
  size_t RequestCount() const;
  // Connections accepted so far.
  int ConnectionCount() const { return connections_.load(); }
  // For handlers: waits for d; false when the peer stops first.
  bool Sleep(std::chrono::milliseconds d) const { return stop_.Sleep(d); }

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };
  struct Conn {
    std::thread thread;
    int fd = -1;
    std::atomic<bool> finished{false};
  };

  void AcceptLoop();
  void Serve(int fd, int number, Conn* conn);
  bool Answer(int fd, const PeerRequest& req);
  Handler Find(const std::string& method, const std::string& path) const;
  void ReapFinished();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
  PeerStop stop_;
  std::atomic<int> connections_{0};
  std::thread accept_thread_;
  bool started_ = false;

  mutable std::mutex mu_;
  std::vector<Route> routes_;
  std::vector<PeerRequest> requests_;
  std::list<std::unique_ptr<Conn>> conns_;
};

}  // namespace testsupport
