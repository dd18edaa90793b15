// The per-tick network cost of a four-player game: each tick every player sends a player packet with its
// scripted commands to everybody and takes in the three packets of the others (header checked, commands
// size-checked and handed on), once over real TCP on the loopback address (open and sealed with a
// password), and once with the same packets handed straight to the receivers, as a game on one machine
// would. The difference of the two is what the transport costs per tick. A lockstep tick adds the turns of
// all four players before the packets. One packet between two peers is also timed over the TCP transport
// and over the ZeroTier transport's TCP link.
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "multiplayer/net_command.hpp"
#include "network/abstract_net.hpp"
#include "network/protocol_zt.hpp"
#include "network/tcp_server.hpp"
#include "network/tcp_settings.hpp"
#include "network/zerotier_node.hpp"

namespace {

using namespace morvellian;
using namespace morvellian::net;

constexpr int Players = 4;
constexpr int ScriptTicks = 256;

uint16_t hostPort = 0;

uint16_t FreePort() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return probe.local_endpoint().port();
}

/// The player packets of every player for each scripted tick: a walk and, every other tick, a spell, an
/// attack or a chat line.
std::vector<std::vector<std::vector<uint8_t>>> Script() {
  std::mt19937 random(91);
  std::vector<std::vector<std::vector<uint8_t>>> ticks(ScriptTicks);
  for (std::vector<std::vector<uint8_t>>& tick : ticks) {
    for (int player = 0; player < Players; ++player) {
      std::vector<uint8_t> body =
          EncodeCommandRecord(1, static_cast<int32_t>(random() % 112), static_cast<int32_t>(random() % 112), {});
      std::vector<uint8_t> extra;
      switch (random() % 6) {
        case 0: extra = EncodeCommandRecord(12, 40, 41, {1, 1, 0, 0}); break;
        case 1: extra = EncodeCommandRecord(15, 0, 0, {static_cast<int32_t>(random() % 200), 0, 0, 0}); break;
        case 2: extra = {61, 'h', 'e', 'l', 'p', 0}; break;
        default: break;
      }
      body.insert(body.end(), extra.begin(), extra.end());
      NetPacketHeader header;
      header.x = 40;
      header.y = 41;
      header.life = header.maxLife = 64 * 80;
      tick.push_back(BuildPlayerPacket(header, body));
    }
  }
  return ticks;
}

struct CountingSink final : NetCommandSink {
  void ApplyCommand(uint8_t, std::span<const uint8_t> record) override { bytes += record.size(); }
  void DropPlayer(uint8_t, uint32_t) override { ++drops; }
  std::size_t bytes = 0;
  std::size_t drops = 0;
};

/// What a receiver does with one message: the header check, then the size check of its commands.
void TakeMessage(uint8_t sender, std::span<const uint8_t> message, CountingSink& sink) {
  if (DecodePlayerPacketHeader(message)) (void)ApplyNetMessage(sender, message.subspan(NetPacketHeader::Size), sink);
}

/// Four TCP back ends in one game: the host's (with its server) and three joiners.
struct TcpGame {
  explicit TcpGame(const std::string& password) {
    hostPort = FreePort();
    (void)SetTcpSettingsQuery([] { return TcpSettings{"127.0.0.1", hostPort}; });
    for (int i = 0; i < Players; ++i) {
      peers.push_back(abstract_net::MakeNet(NetProvider::Tcp));
      if (!password.empty()) peers.back()->SetupPassword(password);
    }
    peers[0]->SetupGameInfo(std::vector<uint8_t>(40, 1));
    ok = peers[0]->create("127.0.0.1") == 0;
    for (int i = 1; i < Players && ok; ++i) {
      // The peers already in the game keep running while the next one joins.
      std::atomic<bool> done = false;
      std::thread driver([&] {
        while (!done) {
          for (int p = 0; p < i; ++p) peers[p]->Poll();
          std::this_thread::yield();
        }
      });
      ok = peers[i]->join("127.0.0.1:" + std::to_string(hostPort)) == i;
      done = true;
      driver.join();
    }
  }
  /// The joiners leave and go first, the host last.
  ~TcpGame() {
    while (!peers.empty()) {
      peers.back()->LeaveGame(3);
      peers.pop_back();
    }
  }

  /// Every peer sends its packet, then all poll until each has taken in the other three; false when they
  /// did not arrive within the bound.
  bool Tick(const std::vector<std::vector<uint8_t>>& packets, CountingSink& sink) {
    for (int p = 0; p < Players; ++p) {
      if (!peers[p]->SNetSendMessage(255, packets[p].data(), packets[p].size())) return false;
    }
    int taken[Players] = {};
    for (int round = 0; round < 200000; ++round) {
      bool all = true;
      for (int p = 0; p < Players; ++p) {
        peers[p]->Poll();
        uint8_t sender = 0;
        void* data = nullptr;
        std::size_t size = 0;
        while (peers[p]->ReceiveMessage(&sender, &data, &size)) {
          TakeMessage(sender, std::span(static_cast<const uint8_t*>(data), size), sink);
          ++taken[p];
        }
        all = all && taken[p] >= Players - 1;
      }
      if (all) return true;
    }
    return false;
  }

  /// Every peer sends its turn of the tick, then all poll until each has the turns of all four (the lockstep
  /// step before a tick may run); false when they did not arrive within the bound.
  bool TurnStep(uint32_t turn) {
    for (int p = 0; p < Players; ++p) {
      if (!peers[p]->SNetSendTurn(reinterpret_cast<char*>(&turn), sizeof(turn))) return false;
    }
    bool got[Players] = {};
    for (int round = 0; round < 200000; ++round) {
      bool all = true;
      for (int p = 0; p < Players; ++p) {
        if (got[p]) continue;
        peers[p]->Poll();
        char* data[Players] = {};
        std::size_t sizes[Players] = {};
        uint32_t status[Players] = {};
        got[p] = peers[p]->SNetReceiveTurns(data, sizes, status);
        all = all && got[p];
      }
      if (all) return true;
    }
    return false;
  }

  std::vector<std::unique_ptr<abstract_net>> peers;
  bool ok = false;
};

void FourPlayersOverTcp(benchmark::State& state) {
  const std::vector<std::vector<std::vector<uint8_t>>> script = Script();
  TcpGame game(state.range(0) != 0 ? "bench password" : "");
  if (!game.ok) {
    state.SkipWithError("the four peers could not meet");
    return;
  }
  CountingSink sink;
  std::size_t tick = 0;
  for (auto _ : state) {
    if (!game.Tick(script[tick++ % script.size()], sink)) {
      state.SkipWithError("a tick's packets did not arrive");
      break;
    }
  }
  if (sink.drops != 0) state.SkipWithError("a peer was refused");
  state.counters["command bytes/tick"] =
      benchmark::Counter(static_cast<double>(sink.bytes) / static_cast<double>(tick));
}

/// A lockstep tick: the turns of all four players, then their player packets.
void FourPlayersTurnsAndPacketsOverTcp(benchmark::State& state) {
  const std::vector<std::vector<std::vector<uint8_t>>> script = Script();
  TcpGame game("");
  if (!game.ok) {
    state.SkipWithError("the four peers could not meet");
    return;
  }
  CountingSink sink;
  std::size_t tick = 0;
  for (auto _ : state) {
    if (!game.TurnStep(static_cast<uint32_t>(tick)) || !game.Tick(script[tick % script.size()], sink)) {
      state.SkipWithError("a tick's turns or packets did not arrive");
      break;
    }
    ++tick;
  }
}

void FourPlayersLocally(benchmark::State& state) {
  const std::vector<std::vector<std::vector<uint8_t>>> script = Script();
  CountingSink sink;
  std::size_t tick = 0;
  for (auto _ : state) {
    const std::vector<std::vector<uint8_t>>& packets = script[tick++ % script.size()];
    for (int receiver = 0; receiver < Players; ++receiver) {
      for (int sender = 0; sender < Players; ++sender) {
        if (sender != receiver) TakeMessage(static_cast<uint8_t>(sender), packets[sender], sink);
      }
    }
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.counters["command bytes/tick"] =
      benchmark::Counter(static_cast<double>(sink.bytes) / static_cast<double>(tick));
}

/// One player packet from the host to player 1 over the TCP transport, until player 1 has taken it in.
void OnePacketOverTcpTransport(benchmark::State& state) {
  const std::vector<uint8_t> packet = Script()[0][0];
  TcpGame game("");
  if (!game.ok) {
    state.SkipWithError("the four peers could not meet");
    return;
  }
  for (auto _ : state) {
    if (!game.peers[0]->SNetSendMessage(1, packet.data(), packet.size())) {
      state.SkipWithError("the packet was refused");
      break;
    }
    bool arrived = false;
    for (int round = 0; round < 200000 && !arrived; ++round) {
      for (int p = 0; p < 2; ++p) game.peers[p]->Poll();
      uint8_t sender = 0;
      void* data = nullptr;
      std::size_t size = 0;
      while (game.peers[1]->ReceiveMessage(&sender, &data, &size)) arrived = true;
    }
    if (!arrived) {
      state.SkipWithError("the packet did not arrive");
      break;
    }
  }
}

/// The same packet over the ZeroTier transport's TCP link between two transports on loopback addresses.
void OnePacketOverZeroTierLink(benchmark::State& state) {
  using Endpoint = protocol_zt::endpoint_t;
  const Endpoint first{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 2};
  const Endpoint second{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 3};
  const std::vector<uint8_t> packet = Script()[0][0];
  OnZeroTierEvent({.code = ZeroTierEventNodeOnline});
  OnZeroTierEvent({.code = ZeroTierEventNetworkReadyIp6});
  const uint16_t port = FreePort();
  protocol_zt sender;
  protocol_zt receiver;
  SetZeroTierSockets({first, port, {}});
  const bool senderOnline = sender.IsNetworkOnline().value_or(false);
  SetZeroTierSockets({second, port, {}});
  if (!senderOnline || !receiver.IsNetworkOnline().value_or(false)) {
    state.SkipWithError("the ZeroTier sockets did not open");
    return;
  }
  Endpoint from{};
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    if (!sender.Send(second, packet)) {
      state.SkipWithError("the packet was refused");
      break;
    }
    bool arrived = false;
    for (int round = 0; round < 200000 && !arrived; ++round) {
      (void)sender.Receive(from, bytes);
      while (receiver.Receive(from, bytes)) arrived = true;
    }
    if (!arrived) {
      state.SkipWithError("the packet did not arrive");
      break;
    }
  }
}

}  // namespace

BENCHMARK(OnePacketOverTcpTransport)->UseRealTime();
BENCHMARK(OnePacketOverZeroTierLink)->UseRealTime();
BENCHMARK(FourPlayersOverTcp)->Arg(0)->Arg(1)->ArgName("sealed")->UseRealTime();
BENCHMARK(FourPlayersTurnsAndPacketsOverTcp)->UseRealTime();
BENCHMARK(FourPlayersLocally);
BENCHMARK_MAIN();
