/*
 * Runs a small HTTP/1.1 server on loopback for tests. One thread accepts connections and gives
 * each its own thread, which parses requests, records them, looks up a handler and writes the
 * answer straight to the socket. The routes, recorded requests and connection list are shared
 * under one mutex, which is not held while a handler runs, so handlers on different connections
 * may run at the same time. Stopping fires a shared signal that ends delays and streams, shuts the
 * sockets down to wake blocked calls, then joins the threads.
 */
#include "support/http_peer.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdio>
#include <exception>

#include "base/strings.hpp"
#include "support/body_encoding.hpp"

namespace testsupport {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Sends all of data; false when the connection is gone.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send() may take only a part, so the rest is offered again. MSG_NOSIGNAL makes a closed
    // connection an error here instead of a SIGPIPE.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool HasName(const PeerHeaders& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (base::EqualFoldASCII(k, name)) return true;
  }
  return false;
}

// HTTP gives these statuses no body; bytes sent after the head would be read as the start of the
// next response.
bool StatusHasNoBody(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

}  // namespace

// The first match, whatever its case. An empty result may also be a header with an empty value;
// HasHeader tells the two apart.
std::string PeerRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (base::EqualFoldASCII(k, name)) return v;
  }
  return "";
}

std::vector<std::string> PeerRequest::HeaderValues(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (base::EqualFoldASCII(k, name)) out.push_back(v);
  }
  return out;
}

bool PeerRequest::HasHeader(std::string_view name) const {
  return HasName(headers, name);
}

// The first match, with the value as sent, not percent-decoded. In "a=1&b&a=2", a gives "1" and b
// gives "".
std::string PeerRequest::QueryParam(std::string_view name) const {
  for (const std::string& pair : base::Split(query, '&')) {
    auto eq = pair.find('=');
    std::string_view key = std::string_view(pair).substr(0, eq);
    if (key == name) return eq == std::string::npos ? "" : pair.substr(eq + 1);
  }
  return "";
}

void PeerStop::Fire() {
  {
    // Set under the lock, so a sleeper between its check and its wait cannot miss the wake-up.
    std::lock_guard lock(mu_);
    fired_ = true;
  }
  cv_.notify_all();
}

bool PeerStop::Fired() const {
  std::lock_guard lock(mu_);
  return fired_;
}

// True when the whole time has passed, false when the stop came first or had already fired.
bool PeerStop::Sleep(std::chrono::milliseconds d) const {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, d, [&] { return fired_; });
}

bool ChunkWriter::Write(std::string_view data) {
  if (broken_ || stop_.Fired()) return false;
  if (data.empty()) return true;  // an empty chunk would end the body
  char size[32];
  // The chunk size is in hex: 26 bytes are announced as "1a".
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string chunk = size;
  chunk.append(data);
  chunk.append("\r\n");
  if (!SendAll(fd_, chunk)) broken_ = true;
  return !broken_;
}

bool ChunkWriter::Sleep(std::chrono::milliseconds d) const {
  return stop_.Sleep(d);
}

bool ChunkWriter::Stopping() const {
  return stop_.Fired();
}

// Returns once the client closes its side or the peer stops. The poll is cut into 50 ms slices
// because the stop signal does not wake it.
void ChunkWriter::HoldOpen() const {
  while (!stop_.Fired()) {
    pollfd p{fd_, POLLRDHUP, 0};
    int rc = ::poll(&p, 1, 50);
    if (rc > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) return;
  }
}

// Replaces every header of that name in any case, while AddHeader keeps them and so can send a
// name twice.
void PeerResponse::SetHeader(std::string name, std::string value) {
  std::erase_if(headers, [&](const auto& h) { return base::EqualFoldASCII(h.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
}

void PeerResponse::AddHeader(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
}

// Encodes the body as it is now, so it must be set before this call. Answer() later takes the
// length from the encoded body.
void PeerResponse::Gzip() {
  body = GzipEncode(body);
  SetHeader("Content-Encoding", "gzip");
}

void PeerResponse::Brotli() {
  body = BrotliEncode(body);
  SetHeader("Content-Encoding", "br");
}

void PeerResponse::Redirect(int code, std::string location) {
  status = code;
  SetHeader("Location", std::move(location));
}

struct HttpPeer::Impl {
  // Declared before the acceptor, which is built on it and must be destroyed first.
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

HttpPeer::HttpPeer() : impl_(std::make_unique<Impl>()) {
  ::signal(SIGPIPE, SIG_IGN);
  // Bound and listening from here on, so the port is known before Start(); clients that connect
  // earlier wait in the backlog.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
}

HttpPeer::~HttpPeer() {
  Stop();
}

void HttpPeer::Handle(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mu_);
  routes_.push_back(Route{std::move(method), std::move(path), std::move(handler)});
}

void HttpPeer::Start() {
  if (started_) return;
  started_ = true;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

void HttpPeer::Stop() {
  // A second call does nothing, such as the destructor's after an explicit Stop().
  if (stop_.Fired()) return;
  stop_.Fire();
  // shutdown() wakes a thread blocked in accept() or recv() on the socket.
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
  // Joined before the list is taken, so no connection can be added to it afterwards.
  if (accept_thread_.joinable()) accept_thread_.join();
  std::list<std::unique_ptr<Conn>> conns;
  {
    std::lock_guard lock(mu_);
    for (auto& c : conns_) {
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
    conns.swap(conns_);
  }
  // Joined without the lock, because Serve() needs it to finish.
  for (auto& c : conns) {
    if (c->thread.joinable()) c->thread.join();
  }
  boost::system::error_code ec;
  impl_->acceptor.close(ec);
}

std::string HttpPeer::Origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string HttpPeer::URL(std::string_view target) const {
  return Origin() + std::string(target);
}

std::vector<PeerRequest> HttpPeer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

size_t HttpPeer::RequestCount() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

// Called after each accept, so that ended connections and their threads do not pile up until
// Stop().
void HttpPeer::ReapFinished() {
  std::list<std::unique_ptr<Conn>> done;
  {
    std::lock_guard lock(mu_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      if ((*it)->finished.load()) {
        done.push_back(std::move(*it));
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : done) c->thread.join();
}

void HttpPeer::AcceptLoop() {
  while (!stop_.Fired()) {
    tcp::socket socket(impl_->io);
    boost::system::error_code ec;
    impl_->acceptor.accept(socket, ec);
    if (ec) {
      if (stop_.Fired()) return;
      continue;
    }
    ReapFinished();
    int number = ++connections_;
    auto conn = std::make_unique<Conn>();
    Conn* raw = conn.get();
    // The descriptor leaves this socket, which would otherwise close it at the end of the loop
    // body; Serve() wraps it again.
    int fd = socket.release();
    // Held while the thread starts: Serve() needs the lock to end, so it cannot mark the entry
    // finished before it is in the list.
    std::lock_guard lock(mu_);
    if (stop_.Fired()) {
      ::close(fd);
      return;
    }
    raw->fd = fd;
    raw->thread = std::thread([this, fd, number, raw] { Serve(fd, number, raw); });
    conns_.push_back(std::move(conn));
  }
}

HttpPeer::Handler HttpPeer::Find(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mu_);
  for (const Route& r : routes_) {
    if (r.method != "*" && r.method != method) continue;
    bool prefix = !r.path.empty() && r.path.back() == '*';
    if (prefix ? base::StartsWith(path, std::string_view(r.path).substr(0, r.path.size() - 1))
               : r.path == path) {
      return r.handler;
    }
  }
  return nullptr;
}

void HttpPeer::Serve(int fd, int number, Conn* conn) {
  asio::io_context io;
  tcp::socket socket(io, tcp::v4(), fd);
  // Kept across requests, as a read may already have taken in bytes of the next one.
  boost::beast::flat_buffer buffer;
  while (!stop_.Fired()) {
    http::request_parser<http::string_body> parser;
    // Up to 1 MiB of header and 64 MiB of body; going over either ends the connection without an
    // answer.
    parser.header_limit(1 << 20);
    parser.body_limit(64 << 20);
    boost::system::error_code ec;
    // The header is read alone because a client that expects "100 Continue" may hold its body back
    // until it gets that line.
    http::read_header(socket, buffer, parser, ec);
    if (ec) break;
    if (base::EqualFoldASCII(std::string(parser.get()[http::field::expect]), "100-continue")) {
      if (!SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) break;
    }
    if (!parser.is_done()) http::read(socket, buffer, parser, ec);
    if (ec) break;
    const auto& msg = parser.get();
    PeerRequest req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    // "/a?x=1" splits into path "/a" and query "x=1"; without a "?" the path is the whole target.
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    for (const auto& f : msg) req.headers.emplace_back(f.name_string(), f.value());
    req.body = msg.body();
    req.connection = number;
    {
      // Recorded before the answer goes out, so a test that has its response also finds the
      // request.
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    if (!Answer(fd, req) || !msg.keep_alive()) break;
  }
  std::lock_guard lock(mu_);
  conn->fd = -1;  // under the lock, so Stop() never shuts down a reused descriptor
  boost::system::error_code ec;
  socket.close(ec);
  conn->finished = true;
}

// Returns whether the connection may carry another request; false makes Serve() close it.
bool HttpPeer::Answer(int fd, const PeerRequest& req) {
  PeerResponse w;
  if (Handler h = Find(req.method, req.path)) {
    try {
      h(req, w);
    } catch (const std::exception& e) {
      // Starts over, so that headers or a body set before the throw do not reach the client.
      w = PeerResponse{};
      w.status = 500;
      w.body = e.what();
    }
  } else {
    w.status = 404;
    w.body = "not found\n";
  }
  if (w.delay.count() > 0 && !stop_.Sleep(w.delay)) return false;
  // Closes without sending a byte, after any delay has passed.
  if (w.drop) return false;

  std::string head = "HTTP/1.1 " + std::to_string(w.status) + " " +
                     std::string(http::obsolete_reason(static_cast<http::status>(w.status))) +
                     "\r\n";
  for (const auto& [k, v] : w.headers) head += k + ": " + v + "\r\n";
  bool no_body = StatusHasNoBody(w.status);
  if (w.stream && !no_body) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (!no_body && !HasName(w.headers, "Content-Length")) {
    // Also sent for HEAD, with the size of the body that is left out. A length set by the handler
    // stays as it is.
    head += "Content-Length: " + std::to_string(w.body.size()) + "\r\n";
  }
  if (w.close) head += "Connection: close\r\n";
  head += "\r\n";
  if (w.stream && !no_body) {
    if (!SendAll(fd, head)) return false;
    ChunkWriter out(fd, stop_);
    w.stream(out);
    // An empty write sends nothing and only tells whether the stream is still whole. The final
    // chunk is left out otherwise, so the client sees a body cut short, not a complete one.
    if (!out.Write("") || stop_.Fired()) return false;
    return SendAll(fd, "0\r\n\r\n") && !w.close;
  }
  if (no_body || req.method == "HEAD") return SendAll(fd, head) && !w.close;
  // A large body goes out as it is, not copied behind the head.
  if (w.body.size() > (1 << 16)) return SendAll(fd, head) && SendAll(fd, w.body) && !w.close;
  head += w.body;
  return SendAll(fd, head) && !w.close;
}

}  // namespace testsupport
