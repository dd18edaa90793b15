// The relay path of lobby games: a 64-byte packet's round trip between two peers of a room of the local
// lobby, against the same packet over a direct TCP link on loopback; and building and sealing a relay
// frame (the packet factory's sealed message, then the frame around it) against the library's secret box
// on the same bytes.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include "fixtures/lobby/lobby_server.hpp"
#include "mvlnet/packet.hpp"
#include "relay/relay_transport.hpp"

namespace {

using namespace morvellian;

constexpr std::size_t PacketSize = 64;

/// Waits for the next packet; false after many empty polls.
bool ReceiveFrom(relay::protocol_relay& transport, std::vector<uint8_t>& bytes) {
  uint32_t peer = 0;
  for (int round = 0; round < 1000000; ++round) {
    if (transport.Receive(peer, bytes)) return true;
    std::this_thread::yield();
  }
  return false;
}

void RelayRoundTrip(benchmark::State& state) {
  fixtures::lobby::LobbyServer server;
  setenv("SKARVENDEL_LOBBY_ORIGIN", server.origin().c_str(), 1);
  relay::protocol_relay first;
  relay::protocol_relay second;
  first.SetRoom("bench", "token", true);
  second.SetRoom("bench", "token", true);
  if (!first.IsNetworkOnline().value_or(false) || !second.IsNetworkOnline().value_or(false)) {
    state.SkipWithError("could not join the room");
    return;
  }
  const std::vector<uint8_t> packet(PacketSize, 0x5A);
  std::vector<uint8_t> got;
  for (auto _ : state) {
    if (!first.Send(second.OwnPeerId(), packet) || !ReceiveFrom(second, got) || !second.Send(first.OwnPeerId(), got) ||
        !ReceiveFrom(first, got)) {
      state.SkipWithError("packet lost");
      break;
    }
    benchmark::DoNotOptimize(got.data());
  }
  unsetenv("SKARVENDEL_LOBBY_ORIGIN");
}

/// A connected pair of TCP sockets on the loopback address, without Nagle's delay.
std::pair<int, int> LoopbackPair() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  const int accepted = accept(listener, nullptr, nullptr);
  close(listener);
  const int on = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return {client, accepted};
}

bool Transfer(int from, int to, std::vector<uint8_t>& bytes) {
  if (write(from, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return false;
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t read_now = read(to, bytes.data() + got, bytes.size() - got);
    if (read_now <= 0) return false;
    got += static_cast<std::size_t>(read_now);
  }
  return true;
}

void DirectTcpRoundTrip(benchmark::State& state) {
  const auto [first, second] = LoopbackPair();
  std::vector<uint8_t> packet(PacketSize, 0x5A);
  for (auto _ : state) {
    if (!Transfer(first, second, packet) || !Transfer(second, first, packet)) {
      state.SkipWithError("packet lost");
      break;
    }
    benchmark::DoNotOptimize(packet.data());
  }
  close(first);
  close(second);
}

const net::packet_factory& Factory() {
  static const net::packet_factory factory("bench password");
  return factory;
}

void BuildAndSealRelayFrame(benchmark::State& state) {
  const std::vector<uint8_t> message(PacketSize, 0x5A);
  for (auto _ : state) {
    net::NetResult<net::PacketPtr> pkt =
        Factory().make_packet<net::PT_MESSAGE>(1, 255, std::span<const uint8_t>(message));
    const std::vector<uint8_t> frame = relay::BuildRelayFrame(relay::RelayFrameKind::Data, 7, PacketWireData(**pkt));
    benchmark::DoNotOptimize(frame.data());
  }
}

void SealDirect(benchmark::State& state) {
  static const net::packet_factory plain;
  const std::vector<uint8_t> message(PacketSize, 0x5A);
  const std::vector<uint8_t> bytes =
      PacketWireData(**plain.make_packet<net::PT_MESSAGE>(1, 255, std::span<const uint8_t>(message)));
  std::vector<uint8_t> sealed(bytes.size() + 40);
  for (auto _ : state) {
    randombytes_buf(sealed.data(), 24);
    crypto_secretbox_easy(sealed.data() + 24, bytes.data(), bytes.size(), sealed.data(), Factory().key().data());
    benchmark::DoNotOptimize(sealed.data());
  }
}

}  // namespace

BENCHMARK(RelayRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(DirectTcpRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildAndSealRelayFrame);
BENCHMARK(SealDirect);

BENCHMARK_MAIN();
