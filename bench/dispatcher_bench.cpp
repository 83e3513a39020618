// Dispatch alone: messages per second through the dispatcher into a system
// that only counts, against the 66 a 9600 bit/s control channel sends.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "decode/control_channel_decoder.h"
#include "decode/dispatcher.h"
#include "doubles/counting_system.h"
#include "synth/message_words.h"

namespace zembrix {
namespace {

// A busy site: every kind of message, calls on all 28 channels, one message
// in fifty damaged.
std::vector<ControlMessage> busyMessages(std::size_t count) {
  std::mt19937 random(7);
  auto below = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  std::vector<std::uint32_t> words;
  while (words.size() < count) {
    const std::uint32_t channel = below(28);
    const std::uint32_t group = below(2048);
    const std::uint32_t radio = 1 + below(16383);
    switch (below(8)) {
      case 0: words.push_back(siteWord(5, 1)); break;
      case 1: words.push_back(idleWord); break;
      case 2: {
        const SynthFrame call = callerCallFrame(channel, group, radio);
        words.push_back(call.first);
        words.push_back(call.second);
        break;
      }
      case 3: words.push_back(groupAssignmentWord(channel, group, below(20) == 0, below(4) == 0)); break;
      case 4:  // an individual call in two messages, then its assignment
        words.push_back((0x3Du << 22) | (channel << 15) | radio);
        words.push_back((0x3Du << 22) | (channel << 15) | (1 + below(16383)));
        words.push_back((0x3Bu << 22) | (1u << 21) | (channel << 15) | (1u << 14) | radio);
        break;
      case 5: words.push_back(affiliationWord(radio, group)); break;
      case 6: words.push_back(patchWord(below(2048), group)); break;
      default: words.push_back(groupAssignmentWord(channel, group)); break;
    }
  }
  words.resize(count);
  std::vector<ControlMessage> messages;
  for (std::uint32_t word : words) messages.push_back(makeControlMessage(word ^ eskMask, below(50) == 0, eskMask));
  return messages;
}

void dispatchBusyStream(benchmark::State& state) {
  const std::vector<ControlMessage> messages = busyMessages(1 << 16);
  testing::CountingSystem* system = nullptr;
  Dispatcher dispatcher(std::make_unique<testing::CountingSystem>(), [&system](std::uint16_t, bool) {
    auto made = std::make_unique<testing::CountingSystem>();
    system = made.get();
    return made;
  });
  for (auto _ : state) {
    for (const ControlMessage& message : messages) dispatcher.dispatch(message);
  }
  benchmark::DoNotOptimize(system ? system->argumentSum : 0);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(messages.size()));
  state.counters["calls_per_message"] =
      system ? static_cast<double>(system->calls) / (state.iterations() * static_cast<double>(messages.size())) : 0;
}

BENCHMARK(dispatchBusyStream)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zembrix
