/*
 * Opens a listening TCP socket from a "host:port" text and manages who closes it. Listen resolves
 * and binds, then records the real address; the socket then belongs to the listener until Adopt
 * hands it to a server. From then on Close no longer closes the descriptor but runs the server's
 * hook instead. Copies of a Listener share one state, and its mutex orders Close against Adopt.
 */
#include "http/listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/strings.hpp"
#include "http/server_errors.hpp"

namespace http {

// The mutex guards fd, closed, adopted and on_close. address and port are set in Listen before the
// listener is handed out and do not change later, so they are read without it.
struct Listener::Impl {
  std::mutex mu;
  int fd = -1;
  bool closed = false;
  bool adopted = false;
  std::function<void()> on_close;
  std::string address;
  uint16_t port = 0;

  ~Impl() {
    // A socket that no server took over is still ours to close.
    if (!adopted && fd >= 0) ::close(fd);
  }
};

namespace {

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

base::Error ListenError(std::string_view address, std::string_view detail) {
  return base::Error(base::ErrorKind::Network,
                     "listen tcp " + std::string(address) + ": " + std::string(detail));
}

// Also stores the port, converted from network byte order, in the port argument. IPv6 addresses
// get brackets, as in "[::1]:8080", to keep their colons apart from the port's.
std::string FormatAddress(const sockaddr_storage& ss, uint16_t& port) {
  char host[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
  inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
  port = ntohs(a->sin_port);
  return std::string(host) + ":" + std::to_string(port);
}

// Binds and listens on one resolved address; returns the socket or -errno, naming the step.
int BindListen(const sockaddr* addr, socklen_t len, bool dual_stack, const char*& step) {
  int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    step = "socket";
    return -errno;
  }
  // Lets a restarted server bind again while old connections on the port are still in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (addr->sa_family == AF_INET6) {
    // Set explicitly either way, as the system's default can differ. With 0 the socket also takes
    // IPv4 clients.
    int v6only = dual_stack ? 0 : 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
  }
  if (::bind(fd, addr, len) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    step = "bind";
    return -err;
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    int err = errno;
    ::close(fd);
    step = "listen";
    return -err;
  }
  return fd;
}

}  // namespace

base::Result<Listener> Listener::Listen(const base::Context& ctx, std::string_view address) {
  if (auto err = ctx.Err()) return base::Fail(ListenError(address, err->message()));
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:80" splits
  // into "[::1]" and "80".
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return base::Fail(
        ListenError(address, "address " + std::string(address) + ": missing port in address"));
  }
  std::string host(address.substr(0, colon));
  std::string port(address.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // No port after the colon: one that the system picks, as for port 0.
  if (port.empty()) port = "0";
  auto port_num = base::ParseInt64(port);
  // The range check makes the casts to uint16_t below lossless; 65536 would otherwise turn into 0,
  // a port that the system picks.
  if (!port_num || *port_num < 0 || *port_num > 65535) {
    return base::Fail(ListenError(address, "address " + std::string(address) + ": invalid port"));
  }

  int fd = -1;
  const char* step = "bind";
  int err = 0;
  if (host.empty()) {
    // Every interface: IPv6 with IPv4 mapped when the system has IPv6, else IPv4.
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_any;
    a6.sin6_port = htons(static_cast<uint16_t>(*port_num));
    fd = BindListen(reinterpret_cast<sockaddr*>(&a6), sizeof a6, true, step);
    // Only a missing IPv6 leads to the IPv4 attempt; other errors, such as a port in use, are
    // reported as they are.
    if (fd == -EAFNOSUPPORT) {
      sockaddr_in a4{};
      a4.sin_family = AF_INET;
      a4.sin_addr.s_addr = htonl(INADDR_ANY);
      a4.sin_port = htons(static_cast<uint16_t>(*port_num));
      fd = BindListen(reinterpret_cast<sockaddr*>(&a4), sizeof a4, false, step);
    }
    if (fd < 0) err = -fd;
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0) {
      return base::Fail(ListenError(address, "lookup " + host + ": " + gai_strerror(rc)));
    }
    // Prefer IPv4 results, as "localhost" should mean 127.0.0.1.
    for (int pass = 0; pass < 2 && fd < 0; ++pass) {
      for (addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) {
        // Pass 0 tries the IPv4 results and pass 1 the others. The first socket that listens ends
        // both loops; if none does, err and step describe the last attempt.
        if ((pass == 0) != (ai->ai_family == AF_INET)) continue;
        fd = BindListen(ai->ai_addr, ai->ai_addrlen, false, step);
        if (fd < 0) err = -fd;
      }
    }
    ::freeaddrinfo(res);
  }
  if (fd < 0) return base::Fail(ListenError(address, std::string(step) + ": " + ErrnoText(err)));

  Listener l;
  l.impl_ = std::make_shared<Impl>();
  l.impl_->fd = fd;
  // Asks the socket itself, because with port 0 the real port is known only after the bind.
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  l.impl_->address = FormatAddress(ss, l.impl_->port);
  return l;
}

std::string Listener::Address() const {
  return impl_ ? impl_->address : std::string();
}

uint16_t Listener::Port() const {
  return impl_ ? impl_->port : 0;
}

base::Status Listener::Close() {
  if (!impl_) return base::Fail(NetClosedError("close tcp"));
  // The hook is moved out under the lock but run after its release, so it may call back into this
  // listener without a deadlock.
  std::function<void()> hook;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return base::Fail(NetClosedError("close tcp " + impl_->address));
    impl_->closed = true;
    if (impl_->adopted) {
      hook = std::move(impl_->on_close);
    } else if (impl_->fd >= 0) {
      ::close(impl_->fd);
    }
    // Keeps the destructor from closing the number again, which by then could belong to another
    // open file.
    impl_->fd = -1;
  }
  if (hook) hook();
  return base::Ok();
}

// Succeeds once per socket: a default-made, closed or already adopted listener gives -1. After
// success the caller must close the descriptor, as neither Close nor the destructor will.
int Listener::Adopt(std::function<void()> on_close) {
  if (!impl_) return -1;
  std::lock_guard lock(impl_->mu);
  if (impl_->closed || impl_->adopted) return -1;
  impl_->adopted = true;
  impl_->on_close = std::move(on_close);
  return impl_->fd;
}

}  // namespace http
