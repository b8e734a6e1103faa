// The IPv4 text and look-up functions (inet_pton, inet_ntop, getaddrinfo,
// htonl) from the headers each system keeps them in.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#endif

namespace q77cli {

// Keeps the socket layer started for a name look-up made before the driver
// is open: Winsock refuses getaddrinfo until WSAStartup, and counts the
// starts, so the driver's own start and stop are not disturbed. Other
// systems have nothing to start.
#ifdef _WIN32
class SocketLayerForLookups {
 public:
  SocketLayerForLookups() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~SocketLayerForLookups() {
    if (started_) WSACleanup();
  }
  SocketLayerForLookups(const SocketLayerForLookups&) = delete;
  SocketLayerForLookups& operator=(const SocketLayerForLookups&) = delete;

 private:
  bool started_ = false;
};
#else
class SocketLayerForLookups {};
#endif

}  // namespace q77cli
