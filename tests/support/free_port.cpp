/*
 * Reads the kernel's choice back from a loopback acceptor, whose destructor gives the port up on
 * return.
 */
#include "support/free_port.hpp"

#include <boost/asio/ip/tcp.hpp>

namespace testsupport {

uint16_t FreePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace testsupport
