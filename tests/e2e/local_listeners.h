// A UDP socket and a TCP listener on 127.0.0.1, each on a free port, for tests that check a program
// sends nothing to them. Loopback delivers at once: once the sender has ended, whatever it sent
// waits here.
//
// Threads: one thread at a time.
#ifndef TESTS_E2E_LOCAL_LISTENERS_H_
#define TESTS_E2E_LOCAL_LISTENERS_H_

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ondrel::testing {

class LocalListeners {
 public:
  LocalListeners()
      : udp_(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)),
        tcp_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    udp_port_ = BindToFreePort(udp_);
    tcp_port_ = BindToFreePort(tcp_);
    EXPECT_EQ(listen(tcp_, 16), 0);
  }
  ~LocalListeners() {
    close(udp_);
    close(tcp_);
  }
  LocalListeners(const LocalListeners&) = delete;
  LocalListeners& operator=(const LocalListeners&) = delete;

  // 0 when the socket could not be made.
  int udp_port() const { return udp_port_; }
  int tcp_port() const { return tcp_port_; }

  // The datagrams that arrived, taken.
  int TakeDatagrams() {
    int count = 0;
    char buffer[2048];
    while (recv(udp_, buffer, sizeof buffer, 0) >= 0) ++count;
    return count;
  }

  // The connections made, taken and closed.
  int TakeConnections() {
    int count = 0;
    for (int accepted; (accepted = accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      close(accepted);
      ++count;
    }
    return count;
  }

 private:
  static int BindToFreePort(int socket) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return 0;
    }
    return ntohs(address.sin_port);
  }

  const int udp_;
  const int tcp_;
  int udp_port_ = 0;
  int tcp_port_ = 0;
};

}  // namespace ondrel::testing

#endif  // TESTS_E2E_LOCAL_LISTENERS_H_
