// Feeds arbitrary bytes to the ZeroTier transport over loopback sockets: the first byte splits the rest into
// a datagram and a byte stream that a fresh TCP link sends. The transport hands the datagram out unchanged,
// never more than it was sent, yields only payloads that fit a frame (an empty one for a header whose size
// bits are 0), and reports the closed link.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "network/protocol_zt.hpp"
#include "network/zerotier_node.hpp"

namespace {

using morvellian::net::protocol_zt;
using Endpoint = protocol_zt::endpoint_t;

constexpr Endpoint TransportAddress{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 2};
constexpr Endpoint SenderAddress{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 3};
constexpr int SenderAddresses = 200;

/// Each input sends from the next of 200 loopback addresses from SenderAddress on: a closed link keeps its
/// local port for a minute, and one address's ports ran out within a run of some 20 000 inputs (connect:
/// EADDRNOTAVAIL). What the transport still reports of an earlier input's link is told from this one's.
Endpoint SenderFor(std::uint64_t input) {
  Endpoint sender = SenderAddress;
  sender[15] = static_cast<uint8_t>(SenderAddress[15] + input % SenderAddresses);
  return sender;
}

bool IsSender(const Endpoint& endpoint) {
  Endpoint base = endpoint;
  base[15] = SenderAddress[15];
  return base == SenderAddress && endpoint[15] >= SenderAddress[15] &&
         endpoint[15] - SenderAddress[15] < SenderAddresses;
}

sockaddr_in6 Address(const Endpoint& endpoint, uint16_t port) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  std::memcpy(&address.sin6_addr, endpoint.data(), endpoint.size());
  return address;
}

uint16_t BoundPort(int socket) {
  sockaddr_in6 address{};
  socklen_t length = sizeof(address);
  getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin6_port);
}

/// Connects the blocking socket. The fuzzer's timer signal may interrupt the call (EINTR), after which the
/// connection goes on by itself: then it waits until the socket is writable and takes the outcome from it.
bool Connect(int socket, const sockaddr_in6& target) {
  if (connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0) return true;
  if (errno != EINTR) return false;
  pollfd writable{socket, POLLOUT, 0};
  int ready = 0;
  while ((ready = poll(&writable, 1, 5000)) < 0 && errno == EINTR) {}
  int error = 0;
  socklen_t length = sizeof(error);
  return ready == 1 && getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

/// One transport for the whole run, on a port that was free when it started.
protocol_zt& Transport(uint16_t& port) {
  static uint16_t chosen = [] {
    const int probe = socket(AF_INET6, SOCK_STREAM, 0);
    const sockaddr_in6 any = Address(TransportAddress, 0);
    bind(probe, reinterpret_cast<const sockaddr*>(&any), sizeof(any));
    const uint16_t free_port = BoundPort(probe);
    close(probe);
    return free_port;
  }();
  static protocol_zt* transport = [] {
    using namespace morvellian::net;
    SetZeroTierSockets({TransportAddress, chosen, {}});
    OnZeroTierEvent({.code = ZeroTierEventNodeOnline});
    OnZeroTierEvent({.code = ZeroTierEventNetworkReadyIp6});
    auto* made = new protocol_zt();
    if (!made->IsNetworkOnline().value_or(false)) std::abort();
    return made;
  }();
  port = chosen;
  return *transport;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  uint16_t port = 0;
  protocol_zt& transport = Transport(port);
  const std::size_t split = std::min<std::size_t>(data[0], size - 1);
  const std::vector<uint8_t> datagram(data + 1, data + 1 + split);
  const std::vector<uint8_t> stream(data + 1 + split, data + size);

  static std::uint64_t inputs = 0;
  const Endpoint sender = SenderFor(inputs++);
  const int link = socket(AF_INET6, SOCK_STREAM, 0);
  const sockaddr_in6 source = Address(sender, 0);
  const sockaddr_in6 target = Address(TransportAddress, port);
  bind(link, reinterpret_cast<const sockaddr*>(&source), sizeof(source));
  if (!Connect(link, target)) std::abort();
  if (!stream.empty())
    while (send(link, stream.data(), stream.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {}
  close(link);
  const int udp = socket(AF_INET6, SOCK_DGRAM, 0);
  bind(udp, reinterpret_cast<const sockaddr*>(&source), sizeof(source));
  while (sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) <
             0 &&
         errno == EINTR) {}
  close(udp);

  // Loopback delivery can lag behind the sends when the machine is busy, so the passes go on, pausing when a
  // pass found nothing, until the datagram and the closed link were both seen (bounded in count and time).
  std::size_t streamed = 0;
  bool sawDatagram = false;
  Endpoint from{};
  std::vector<uint8_t> bytes;
  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int pass = 0; pass < 200000 && !(closed && sawDatagram) && std::chrono::steady_clock::now() < deadline; ++pass) {
    bool progressed = false;
    while (transport.Receive(from, bytes)) {
      progressed = true;
      if (!IsSender(from)) std::abort();
      if (from != sender) continue;  // an earlier input's
      if (!sawDatagram && bytes == datagram) {
        sawDatagram = true;
        continue;
      }
      // A frame header whose size bits are 0 (with others set) is a frame of no payload.
      if (bytes.size() > morvellian::net::MaxTcpFramePayload) std::abort();
      streamed += bytes.size() + 4;
      if (streamed > stream.size()) std::abort();
    }
    Endpoint peer{};
    while (transport.NextClosedPeer(peer)) {
      if (!IsSender(peer)) std::abort();
      if (peer != sender) continue;  // an earlier input's
      closed = true;
      progressed = true;
    }
    if (!progressed) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  if (!sawDatagram || !closed) std::abort();
  transport.Disconnect(sender);
  return 0;
}
