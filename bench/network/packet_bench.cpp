// Sealing and opening packets through the packet factory against the library's secret box on the same
// bytes: an 8-byte turn and a 512-byte message.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include "network/packet.hpp"

namespace {

using namespace morvellian::net;

// The factory is built on the first call and then shared, so one key serves every benchmark here,
// and a packet sealed by the factory also opens in the direct calls.
const packet_factory& Factory() {
  static const packet_factory factory("bench password");
  return factory;
}

/// The plain bytes of the packet the factory would seal.
std::vector<uint8_t> PlainBytes(std::size_t messageSize) {
  // Built without a password, this factory leaves its packets unsealed.
  static const packet_factory plain;
  const std::vector<uint8_t> message(messageSize, 0x5A);
  // Size 0 doesn't mean an empty message: it selects the turn packet.
  if (messageSize == 0) return PacketWireData(**plain.make_packet<PT_TURN>(1, 255, Turn{7, 0x01020304}));
  return PacketWireData(**plain.make_packet<PT_MESSAGE>(1, 255, std::span<const uint8_t>(message)));
}

void SealThroughFactory(benchmark::State& state) {
  const std::vector<uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    NetResult<PacketPtr> pkt = state.range(0) == 0
                                   ? Factory().make_packet<PT_TURN>(1, 255, Turn{7, 0x01020304})
                                   : Factory().make_packet<PT_MESSAGE>(1, 255, std::span<const uint8_t>(message));
    benchmark::DoNotOptimize(PacketWireData(**pkt).data());
  }
}

void SealDirect(benchmark::State& state) {
  const std::vector<uint8_t> plain = PlainBytes(static_cast<std::size_t>(state.range(0)));
  // Sealing adds 40 bytes, a 24-byte nonce and a 16-byte authentication tag: 100 plain bytes
  // become 140.
  std::vector<uint8_t> sealed(plain.size() + 40);
  for (auto _ : state) {
    // A nonce must not repeat under one key, so each pass draws a new one and its cost counts as
    // part of sealing.
    randombytes_buf(sealed.data(), 24);
    crypto_secretbox_easy(sealed.data() + 24, plain.data(), plain.size(), sealed.data(), Factory().key().data());
    benchmark::DoNotOptimize(sealed.data());
  }
}

// The nonce comes first in these bytes, then the tag and ciphertext, which is the layout
// OpenDirect takes apart by offset.
std::vector<uint8_t> Sealed(std::size_t messageSize) {
  const std::vector<uint8_t> message(messageSize, 0x5A);
  if (messageSize == 0) return PacketWireData(**Factory().make_packet<PT_TURN>(1, 255, Turn{7, 0x01020304}));
  return PacketWireData(**Factory().make_packet<PT_MESSAGE>(1, 255, std::span<const uint8_t>(message)));
}

void OpenThroughFactory(benchmark::State& state) {
  // Sealed once before the loop, so that only opening is timed.
  const std::vector<uint8_t> sealed = Sealed(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    NetResult<PacketPtr> pkt = Factory().ParsePacket(sealed);
    benchmark::DoNotOptimize(pkt->get());
  }
}

void OpenDirect(benchmark::State& state) {
  const std::vector<uint8_t> sealed = Sealed(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The received bytes are copied once, as a transport hands them over.
    std::vector<uint8_t> received = sealed;
    // The subtraction is unsigned and would wrap below 40 bytes; sealed input always carries the
    // nonce and tag.
    std::vector<uint8_t> plain(received.size() - 40);
    // The length passed drops only the nonce, since the tag belongs to the box: of 140 bytes, 124
    // go in and 100 come out.
    benchmark::DoNotOptimize(crypto_secretbox_open_easy(plain.data(), received.data() + 24, received.size() - 24,
                                                        received.data(), Factory().key().data()));
    benchmark::DoNotOptimize(plain.data());
  }
}

}  // namespace

// Argument 0: an 8-byte PT_TURN; 512: a PT_MESSAGE of 512 bytes.
BENCHMARK(SealThroughFactory)->Arg(0)->Arg(512);
BENCHMARK(SealDirect)->Arg(0)->Arg(512);
BENCHMARK(OpenThroughFactory)->Arg(0)->Arg(512);
BENCHMARK(OpenDirect)->Arg(0)->Arg(512);
BENCHMARK_MAIN();
