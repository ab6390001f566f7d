// Listener: a listening TCP socket that a Server accepts connections from. It can be closed from
// any thread; closing it stops the Serve call that uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"

namespace http {

class Server;

class Listener {
 public:
  // Listens on "host:port" (host may be empty for every interface, a name, an IPv4 address or
  // a bracketed IPv6 address; port 0, or none after the colon, picks a free port). Fails when
  // ctx is done.
  static base::Result<Listener> Listen(const base::Context& ctx, std::string_view address);

  Listener() = default;

  // The bound address, e.g. "127.0.0.1:43121".
  std::string Address() const;
  uint16_t Port() const;

  // Stops listening. A second close reports the closed-network error.
  base::Status Close();

  struct Impl;

 private:
  friend class Server;
  // For the server: takes the socket for accepting; `on_close` runs (once) when Close is called
  // later. Returns -1 when the listener is already closed.
  int Adopt(std::function<void()> on_close);

  std::shared_ptr<Impl> impl_;
};

}  // namespace http
