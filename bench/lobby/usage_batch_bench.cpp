// Building the usage statistics' batch of 64 events (two batches of 32) from their records, against
// nlohmann-json writing the same records as objects into the same batch documents.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "lobby/usage_statistics.hpp"

namespace {

constexpr int EventCount = 64;
const std::string InstallId = "0123456789abcdef0123456789abcdef";

struct Record {
  const char* type;
  int64_t time;
  bool ally;
};

// Gives both benchmarks the same input: every third record is a heartbeat, 22 of the 64, and the
// ally flag is true for even i, so record 0 is a heartbeat with ally true and record 1 an ally_on
// with ally false.
std::vector<Record> Records() {
  std::vector<Record> records;
  for (int i = 0; i < EventCount; ++i)
    records.push_back({i % 3 == 0 ? "heartbeat" : "ally_on", 1'700'000'000'000 + i, i % 2 == 0});
  return records;
}

void BM_UsageBatches(benchmark::State& state) {
  const std::vector<Record> records = Records();
  for (auto _ : state) {
    std::vector<std::string> events;
    events.reserve(records.size());
    for (const Record& record : records) {
      // The event text is put together inside the timed loop, as the other benchmark builds its
      // objects there. The type goes in without JSON escaping, which works because the names from
      // Records hold no quotes or backslashes.
      std::string text = R"({"type":")";
      text += record.type;
      text += R"(","t":)" + std::to_string(record.time) +
              R"(,"session":"00112233445566778","mode":"campaign","coop":false,"ally":)";
      text += record.ally ? "true}" : "false}";
      events.push_back(std::move(text));
    }
    std::vector<std::string> batches = morvellian::BuildUsageBatches(events, "opt_in", InstallId, "0.1.0");
    benchmark::DoNotOptimize(batches);
  }
}
BENCHMARK(BM_UsageBatches);

void BM_NlohmannBatches(benchmark::State& state) {
  const std::vector<Record> records = Records();
  for (auto _ : state) {
    std::vector<std::string> batches;
    for (std::size_t first = 0; first < records.size(); first += morvellian::MaxUsageBatchEvents) {
      // The ordered variant keeps keys in the order they are inserted, where the default json type
      // would sort them by name.
      nlohmann::ordered_json batch = {{"schema", 1},         {"codebase", "morvellianz"},
                                      {"consent", "opt_in"}, {"installId", InstallId},
                                      {"version", "0.1.0"},  {"platform", "windows"}};
      nlohmann::ordered_json events = nlohmann::ordered_json::array();
      // The second bound ends a full batch and the first a short last one: with 32 events to a
      // batch, the passes cover records 0 to 31 and 32 to 63.
      for (std::size_t i = first; i < records.size() && i < first + morvellian::MaxUsageBatchEvents; ++i) {
        events.push_back({{"type", records[i].type},
                          {"t", records[i].time},
                          {"session", "00112233445566778"},
                          {"mode", "campaign"},
                          {"coop", false},
                          {"ally", records[i].ally}});
      }
      // Moved so that the tree of events is not copied within the timed loop.
      batch["events"] = std::move(events);
      batches.push_back(batch.dump());
    }
    benchmark::DoNotOptimize(batches);
  }
}
BENCHMARK(BM_NlohmannBatches);

}  // namespace

BENCHMARK_MAIN();
