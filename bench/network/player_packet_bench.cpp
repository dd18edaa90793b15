// One player packet (the 28-byte header and a tick's worth of commands) on the whole receive path of a sealed
// TCP game: sealed into a packet, framed, reassembled, opened, its header checked and its commands
// size-checked, against the library's secret box sealing and opening the same plain bytes alone.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include "multiplayer/net_command.hpp"
#include "network/packet.hpp"
#include "network/tcp_frame.hpp"

namespace {

using namespace morvellian;
using namespace morvellian::net;

const packet_factory& Factory() {
  static const packet_factory factory("bench password");
  return factory;
}

/// A header and the commands of a busy tick: a walk, a spell at a tile, an attack and a chat line.
std::vector<uint8_t> PlayerPacket() {
  std::vector<uint8_t> body;
  for (const std::vector<uint8_t>& record :
       {EncodeCommandRecord(1, 40, 41, {}), EncodeCommandRecord(12, 42, 43, {1, 0, 0, 0}),
        EncodeCommandRecord(15, 0, 0, {17, 0, 0, 0}), std::vector<uint8_t>{61, 'g', 'o', ' ', 'l', 'e', 'f', 't', 0}})
    body.insert(body.end(), record.begin(), record.end());
  return BuildPlayerPacket({}, body);
}

struct CountingSink final : NetCommandSink {
  void ApplyCommand(uint8_t, std::span<const uint8_t> record) override { bytes += record.size(); }
  void DropPlayer(uint8_t, uint32_t) override {}
  std::size_t bytes = 0;
};

void FrameSealOpenParse(benchmark::State& state) {
  const std::vector<uint8_t> message = PlayerPacket();
  CountingSink sink;
  for (auto _ : state) {
    NetResult<PacketPtr> sent = Factory().make_packet<PT_MESSAGE>(1, 255, std::span<const uint8_t>(message));
    NetResult<std::vector<uint8_t>> frame = BuildTcpFrame(PacketWireData(**sent), TcpPacketFrame);
    TcpFrameReader reader;
    reader.AppendBytes(std::move(*frame));
    if (!reader.PacketReady().value_or(false)) state.SkipWithError("no frame");
    NetResult<PacketPtr> received = Factory().ParsePacket(*reader.ReadPacket());
    const std::vector<uint8_t>& bytes = *(*received)->message().value();
    if (!DecodePlayerPacketHeader(bytes)) state.SkipWithError("header refused");
    benchmark::DoNotOptimize(ApplyNetMessage(1, std::span(bytes).subspan(NetPacketHeader::Size), sink));
  }
}

void SealOpenDirect(benchmark::State& state) {
  static const packet_factory plainFactory;
  const std::vector<uint8_t> message = PlayerPacket();
  const std::vector<uint8_t> plain =
      PacketWireData(**plainFactory.make_packet<PT_MESSAGE>(1, 255, std::span<const uint8_t>(message)));
  std::vector<uint8_t> sealed(plain.size() + 40);
  std::vector<uint8_t> opened(plain.size());
  for (auto _ : state) {
    randombytes_buf(sealed.data(), 24);
    crypto_secretbox_easy(sealed.data() + 24, plain.data(), plain.size(), sealed.data(), Factory().key().data());
    benchmark::DoNotOptimize(crypto_secretbox_open_easy(opened.data(), sealed.data() + 24, sealed.size() - 24,
                                                        sealed.data(), Factory().key().data()));
    benchmark::DoNotOptimize(opened.data());
  }
}

}  // namespace

BENCHMARK(FrameSealOpenParse);
BENCHMARK(SealOpenDirect);
BENCHMARK_MAIN();
