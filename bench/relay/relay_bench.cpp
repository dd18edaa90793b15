// The relay path of lobby games: a 64-byte packet's round trip between two peers of a room of the local
// lobby, against the same packet over a direct TCP link on loopback; and building and sealing a relay
// frame (the packet factory's sealed message, then the frame around it) against the library's secret box
// on the same bytes.
//
// The side-by-side row runs, in each iteration, the round trip through the relay room, its parts and the
// direct link, so that all see the same machine load:
// - direct: the packet over one TCP connection and back (both ends on this thread, as the two peers are);
// - forwarded: the same bytes through a thread that passes them between two TCP connections, sleeping in
//   poll between packets: a relay in its barest form, woken twice per round trip (the lobby's rooms keep
//   polling while frames flow instead);
// - echo: one relay frame through the lobby's WebSocket echo room and back: the WebSocket layer of both
//   ends for one hop each way, without the room's forwarding;
// - relay: the packet from one peer to the other through the room and back.
// Its burst row sends four packets before the other side answers with four.
//
// The game's side-by-side row runs two-player games through the interface the game calls (a message sent
// with SNetSendMessage, taken with ReceiveMessage, both games polled meanwhile as each polls every frame):
// a lobby game through the local lobby's relay room against a TCP game hosted on 127.0.0.1, the same
// messages each way in the same iteration, with the raw socket pair carrying packets of their size as the
// floor; once on the machine as it is and once beside two busy threads per processor. The TCP game's host
// passes its players' packets on in its own poll, on the games' thread; the lobby's rooms run there too
// (`rooms_polled:1`), between the games' polls, so that both links make the same thread hops (none), or on
// their own thread (`rooms_polled:0`), each frame then waiting for that thread to get a processor.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sodium.h>

#include "fixtures/lobby/lobby_server.hpp"
#include "fixtures/timing/timed_step.hpp"
#include "network/packet.hpp"
#include "network/tcp_client.hpp"
#include "network/tcp_settings.hpp"
#include "relay/relay_net.hpp"
#include "relay/relay_socket.hpp"
#include "relay/relay_transport.hpp"

namespace {

using namespace morvellian;
using Clock = std::chrono::steady_clock;

constexpr std::size_t PacketSize = 64;
constexpr int BurstSize = 4;

/// Waits for the next packet; false after many empty polls.
bool ReceiveFrom(relay::protocol_relay& transport, std::vector<uint8_t>& bytes) {
  uint32_t peer = 0;
  for (int round = 0; round < 1000000; ++round) {
    if (transport.Receive(peer, bytes)) return true;
    std::this_thread::yield();
  }
  return false;
}

/// Two peers in one room of a local lobby.
struct Room {
  fixtures::lobby::LobbyServer server;
  relay::protocol_relay first;
  relay::protocol_relay second;

  /// False (with the bench's error set) when the peers could not join.
  bool Join(benchmark::State& state) {
    setenv("SKARVENDEL_LOBBY_ORIGIN", server.origin().c_str(), 1);
    first.SetRoom("bench", "token", true);
    second.SetRoom("bench", "token", true);
    const bool joined = first.IsNetworkOnline().value_or(false) && second.IsNetworkOnline().value_or(false);
    unsetenv("SKARVENDEL_LOBBY_ORIGIN");
    if (!joined) state.SkipWithError("could not join the room");
    return joined;
  }

  /// `count` packets from the first peer to the second, then as many back.
  bool RoundTrip(const std::vector<uint8_t>& packet, std::vector<uint8_t>& got, int count = 1) {
    for (int i = 0; i < count; ++i)
      if (!first.Send(second.OwnPeerId(), packet)) return false;
    for (int i = 0; i < count; ++i)
      if (!ReceiveFrom(second, got)) return false;
    for (int i = 0; i < count; ++i)
      if (!second.Send(first.OwnPeerId(), got)) return false;
    for (int i = 0; i < count; ++i)
      if (!ReceiveFrom(first, got)) return false;
    return true;
  }
};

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

bool ReadAll(int from, uint8_t* bytes, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t read_now = read(from, bytes + got, size - got);
    if (read_now <= 0) return false;
    got += static_cast<std::size_t>(read_now);
  }
  return true;
}

bool Transfer(int from, int to, std::vector<uint8_t>& bytes, int count = 1) {
  for (int i = 0; i < count; ++i)
    if (write(from, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return false;
  for (int i = 0; i < count; ++i)
    if (!ReadAll(to, bytes.data(), bytes.size())) return false;
  return true;
}

/// Two peers on a direct link: both ends of one loopback connection.
struct DirectLink {
  std::pair<int, int> ends = LoopbackPair();
  ~DirectLink() {
    close(ends.first);
    close(ends.second);
  }
  bool RoundTrip(std::vector<uint8_t>& packet, int count = 1) {
    return Transfer(ends.first, ends.second, packet, count) && Transfer(ends.second, ends.first, packet, count);
  }
};

/// Two peers whose bytes a thread passes between two loopback connections, waiting in poll as a relay
/// waits for its sockets.
class ForwardedLink {
 public:
  ForwardedLink() {
    forwarder_ = std::thread([this] {
      const int sides[2] = {first_.second, second_.second};
      uint8_t buffer[4096];
      while (!stop_) {
        pollfd fds[2] = {{sides[0], POLLIN, 0}, {sides[1], POLLIN, 0}};
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
          if ((fds[i].revents & POLLIN) == 0) continue;
          const ssize_t got = read(sides[i], buffer, sizeof(buffer));
          if (got <= 0) return;
          if (write(sides[1 - i], buffer, static_cast<std::size_t>(got)) != got) return;
        }
      }
    });
  }
  ~ForwardedLink() {
    stop_ = true;
    forwarder_.join();
    for (const int fd : {first_.first, first_.second, second_.first, second_.second}) close(fd);
  }
  bool RoundTrip(std::vector<uint8_t>& packet) {
    return Transfer(first_.first, second_.first, packet) && Transfer(second_.first, first_.first, packet);
  }

 private:
  std::pair<int, int> first_ = LoopbackPair();
  std::pair<int, int> second_ = LoopbackPair();
  std::atomic<bool> stop_{false};
  std::thread forwarder_;
};

/// One WebSocket connection to the lobby's echo room.
struct EchoLink {
  relay::RelaySocket socket;
  std::vector<relay::RelaySocket::Message> messages;

  bool Connect(const fixtures::lobby::LobbyServer& server, benchmark::State& state) {
    std::string error;
    if (!socket.Connect("ws://127.0.0.1:" + std::to_string(server.port()) + "/ws/echo", error)) {
      state.SkipWithError(error.c_str());
      return false;
    }
    return true;
  }
  bool RoundTrip(const std::vector<uint8_t>& frame) {
    if (!socket.SendBinary(frame)) return false;
    messages.clear();
    for (int round = 0; round < 1000000 && messages.empty(); ++round) {
      socket.PollMessages(messages);
      if (messages.empty()) std::this_thread::yield();
    }
    return messages.size() == 1;
  }
};

std::vector<uint8_t> DataFrame() {
  return relay::BuildRelayFrame(relay::RelayFrameKind::Data, 7, std::vector<uint8_t>(PacketSize, 0x5A));
}

double Micros(Clock::duration d, benchmark::IterationCount n) {
  return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(n);
}

void RelayRoundTrip(benchmark::State& state) {
  Room room;
  if (!room.Join(state)) return;
  const std::vector<uint8_t> packet(PacketSize, 0x5A);
  std::vector<uint8_t> got;
  for (auto _ : state) {
    if (!room.RoundTrip(packet, got)) {
      state.SkipWithError("packet lost");
      break;
    }
    benchmark::DoNotOptimize(got.data());
  }
}

void DirectTcpRoundTrip(benchmark::State& state) {
  DirectLink link;
  std::vector<uint8_t> packet(PacketSize, 0x5A);
  for (auto _ : state) {
    if (!link.RoundTrip(packet)) {
      state.SkipWithError("packet lost");
      break;
    }
    benchmark::DoNotOptimize(packet.data());
  }
}

/// With an argument of 1 the round trip and its parts; with more, that many packets each way, against
/// as many over the direct link.
void RelayRoundTripSideBySide(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool parts = count == 1;
  Room room;
  if (!room.Join(state)) return;
  EchoLink echo;
  if (parts && !echo.Connect(room.server, state)) return;
  DirectLink direct;
  ForwardedLink forwarded;
  const std::vector<uint8_t> packet(PacketSize, 0x5A);
  const std::vector<uint8_t> frame = DataFrame();
  std::vector<uint8_t> got;
  std::vector<uint8_t> bytes = packet;
  Clock::duration relay{}, echoed{}, passed{}, linked{};
  for (auto _ : state) {
    const bool done = fixtures::timed(relay, [&] { return room.RoundTrip(packet, got, count); }) &&
                      (!parts || fixtures::timed(echoed, [&] { return echo.RoundTrip(frame); })) &&
                      (!parts || fixtures::timed(passed, [&] { return forwarded.RoundTrip(bytes); })) &&
                      fixtures::timed(linked, [&] { return direct.RoundTrip(bytes, count); });
    if (!done) {
      state.SkipWithError("packet lost");
      return;
    }
  }
  const auto n = state.iterations();
  state.counters["relay_us"] = Micros(relay, n);
  state.counters["direct_us"] = Micros(linked, n);
  state.counters["ratio"] = Micros(relay, n) / Micros(linked, n);
  if (parts) {
    state.counters["echo_us"] = Micros(echoed, n);
    state.counters["forwarded_us"] = Micros(passed, n);
    state.counters["forwarded_ratio"] = Micros(passed, n) / Micros(linked, n);
  }
}

/// The 40-byte game record a host hands to joiners.
std::vector<uint8_t> GameInfo() {
  std::vector<uint8_t> info(40, 0);
  info[0] = 40;
  return info;
}

/// Runs `join` (a joiner's join of the game `host` created) while another thread polls the host; its result.
template <typename Join>
int JoinWhileHostPolls(net::abstract_net& host, Join join) {
  std::atomic<bool> done{false};
  std::thread poller([&] {
    while (!done) {
      host.Poll();
      std::this_thread::yield();
    }
  });
  const int joined = join();
  done = true;
  poller.join();
  return joined;
}

/// `count` messages from one game to the other's player id; then both games are polled, and `relay` run
/// between them when given, until the other has taken them all. False when one did not arrive.
bool Deliver(net::abstract_net& from, net::abstract_net& to, uint8_t toPlayer, std::span<const uint8_t> message,
             int count, const std::function<void()>& relay) {
  for (int i = 0; i < count; ++i)
    if (!from.SNetSendMessage(toPlayer, message.data(), message.size())) return false;
  int got = 0;
  for (int round = 0; round < 1000000; ++round) {
    from.Poll();
    if (relay) relay();
    uint8_t sender = 0;
    void* data = nullptr;
    std::size_t size = 0;
    while (to.ReceiveMessage(&sender, &data, &size))
      if (size == message.size()) ++got;
    if (got >= count) return got == count;
    std::this_thread::yield();
  }
  return false;
}

/// A host (player 0) and a joiner (player 1) of one game, and what passes their packets on when it runs on
/// their thread apart from their polls (none: their polls do).
struct GamePair {
  std::unique_ptr<net::abstract_net> host;
  std::unique_ptr<net::abstract_net> joiner;
  std::function<void()> relay;

  bool RoundTrip(std::span<const uint8_t> message, int count) {
    return Deliver(*host, *joiner, 1, message, count, relay) && Deliver(*joiner, *host, 0, message, count, relay);
  }
};

/// A lobby game of two players through the relay room of `server`.
bool StartLobbyGame(fixtures::lobby::LobbyServer& server, GamePair& game) {
  // The host logs its invitation on every start: the rows' lines stay readable without it.
  SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_WARN);
  setenv("SKARVENDEL_LOBBY_ORIGIN", server.origin().c_str(), 1);
  game.host = relay::MakeRelayNet();
  game.joiner = relay::MakeRelayNet();
  game.host->SetupGameInfo(GameInfo());
  bool started = game.host->create("bench") == 0;
  if (started) {
    const std::vector<std::string> ids = server.game_ids();
    started = ids.size() == 1 && JoinWhileHostPolls(*game.host, [&] { return game.joiner->join(ids[0]); }) == 1;
  }
  unsetenv("SKARVENDEL_LOBBY_ORIGIN");
  return started;
}

uint16_t tcpGamePort = 0;

/// A TCP game of two players hosted on the loopback address.
bool StartTcpGame(GamePair& game) {
  {
    // A port free now for the host to listen on.
    const auto [client, accepted] = LoopbackPair();
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(accepted, reinterpret_cast<sockaddr*>(&address), &length);
    tcpGamePort = ntohs(address.sin_port);
    close(client);
    close(accepted);
  }
  const net::TcpSettingsQuery previous = net::SetTcpSettingsQuery([] {
    return net::TcpSettings{"127.0.0.1", tcpGamePort};
  });
  game.host = std::make_unique<net::tcp_client>();
  game.joiner = std::make_unique<net::tcp_client>();
  game.host->SetupGameInfo(GameInfo());
  const bool started =
      game.host->create("127.0.0.1") == 0 && JoinWhileHostPolls(*game.host, [&] {
                                               return game.joiner->join("127.0.0.1:" + std::to_string(tcpGamePort));
                                             }) == 1;
  net::SetTcpSettingsQuery(previous);
  return started;
}

/// The wire size of a game message of `size` bytes.
std::size_t MessagePacketSize(std::size_t size) {
  static const net::packet_factory plain;
  const std::vector<uint8_t> message(size, 0x5A);
  return PacketWireData(**plain.make_packet<net::PT_MESSAGE>(0, 1, std::span<const uint8_t>(message))).size();
}

/// Threads that keep every processor busy while they live: `per_core` for each processor, each spinning
/// until the end.
class BusyThreads {
 public:
  explicit BusyThreads(unsigned per_core) {
    const unsigned count = per_core * std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        uint64_t spins = 0;
        while (!stop_.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(++spins);
      });
  }
  ~BusyThreads() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

/// A message's round trip between the two players of a lobby game and of a TCP game, `count` each way, and
/// the raw socket pair carrying as many packets of the same size. A second argument of 1 runs them beside
/// two busy threads per processor (a machine loaded about twice over); a third of 1 runs the lobby's rooms
/// on the games' thread, 0 on their own.
void GameLinkRoundTripSideBySide(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  fixtures::lobby::LobbyServer server;
  GamePair lobby;
  GamePair tcp;
  if (!StartLobbyGame(server, lobby)) {
    state.SkipWithError("the lobby game did not start");
    return;
  }
  if (state.range(2) != 0) {
    server.take_rooms();
    lobby.relay = [&server] { server.poll_rooms(); };
  }
  if (!StartTcpGame(tcp)) {
    state.SkipWithError("the TCP game did not start");
    return;
  }
  DirectLink raw;
  const std::vector<uint8_t> message(PacketSize, 0x5A);
  std::vector<uint8_t> packet(MessagePacketSize(PacketSize), 0x5A);
  std::optional<BusyThreads> busy;
  if (state.range(1) != 0) busy.emplace(2);
  Clock::duration relayed{}, tcpLinked{}, rawLinked{};
  for (auto _ : state) {
    const bool done = fixtures::timed(relayed, [&] { return lobby.RoundTrip(message, count); }) &&
                      fixtures::timed(tcpLinked, [&] { return tcp.RoundTrip(message, count); }) &&
                      fixtures::timed(rawLinked, [&] { return raw.RoundTrip(packet, count); });
    if (!done) {
      state.SkipWithError("message lost");
      return;
    }
  }
  const auto n = state.iterations();
  state.counters["relay_us"] = Micros(relayed, n);
  state.counters["tcp_us"] = Micros(tcpLinked, n);
  state.counters["raw_us"] = Micros(rawLinked, n);
  state.counters["relay_tcp_ratio"] = Micros(relayed, n) / Micros(tcpLinked, n);
  state.counters["relay_raw_ratio"] = Micros(relayed, n) / Micros(rawLinked, n);
  state.counters["tcp_raw_ratio"] = Micros(tcpLinked, n) / Micros(rawLinked, n);
}

/// The framing alone: a data frame built for a packet, then read back into the room's queue and taken.
void BuildAndReadRelayFrame(benchmark::State& state) {
  const std::vector<uint8_t> packet(PacketSize, 0x5A);
  relay::RelayRoomState room;
  room.ownPeerId = 1;
  for (auto _ : state) {
    relay::RelaySocket::Message message{false, relay::BuildRelayFrame(relay::RelayFrameKind::Data, 7, packet)};
    message.data[8] = 7;
    room.Apply(message);
    std::vector<uint8_t> payload = std::move(room.dataFrames.front().second);
    room.dataFrames.pop_front();
    benchmark::DoNotOptimize(payload.data());
  }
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
BENCHMARK(RelayRoundTripSideBySide)->Arg(1)->Arg(BurstSize)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(GameLinkRoundTripSideBySide)
    ->ArgsProduct({{1, BurstSize}, {0, 1}, {1, 0}})
    ->ArgNames({"messages", "busy", "rooms_polled"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BuildAndReadRelayFrame);
BENCHMARK(BuildAndSealRelayFrame);
BENCHMARK(SealDirect);

BENCHMARK_MAIN();
