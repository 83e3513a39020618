// Where the tracker's events go besides its own screen: the JSON lines, a
// broker, the web view. Each output takes every event as its JSON line and
// must never block; one that cannot keep up drops and counts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/tracker_event.h"

namespace zembrix {

// One event as the outputs get it: the event, its stamp and its line.
struct StampedEvent {
  const TrackerEvent& event;
  std::int64_t unixMs;
  std::uint16_t systemId;
  const std::string& line;  // without its newline
};

class EventOutput {
 public:
  virtual ~EventOutput() = default;
  virtual void deliver(const StampedEvent& event) = 0;
  virtual std::uint64_t dropped() const = 0;
  // The decoder-state field that carries the drop count ("events_dropped").
  virtual const char* droppedField() const = 0;
  // The operator's line on row 43 for this many dropped.
  virtual std::string dropNotice(std::uint64_t dropped) const = 0;
  // Other row-43 lines the output has for the operator since the last call
  // (a broker lost or back), taken on the main loop's thread.
  virtual std::vector<std::string> takeNotices() { return {}; }
  // While an output that needs a peer cannot reach it: the line that says so.
  virtual std::string linkDownNotice() const { return ""; }
  // What the output still holds goes out, in bounded time, before it is dropped.
  virtual void finish() {}
};

// Stamps each event with the program's time and the current system's ID,
// makes its line once and hands it to every output.
class EventFanOut : public EventSink {
 public:
  EventFanOut(std::function<std::int64_t()> unixMs, std::function<std::uint16_t()> systemId)
      : unixMs_(std::move(unixMs)), systemId_(std::move(systemId)) {}

  void add(std::unique_ptr<EventOutput> output);
  bool empty() const { return outputs_.empty(); }
  void publish(const TrackerEvent& event) override;

  // The outputs' drop counts into the decoder-state figures.
  void addDropsTo(DecoderStateFigures& figures) const;
  // Row-43 lines for the outputs whose count grew since the last call.
  std::vector<std::string> newDropNotices();
  // Every output's own other lines, oldest first.
  std::vector<std::string> takeOutputNotices();
  // The lines of the outputs whose peer is away now.
  std::vector<std::string> linkDownNotices() const;
  // What the outputs still hold is written out; no event is taken after this.
  // Gives the lines for the outputs that dropped more on the way out.
  std::vector<std::string> close();

 private:
  std::function<std::int64_t()> unixMs_;
  std::function<std::uint16_t()> systemId_;
  std::vector<std::unique_ptr<EventOutput>> outputs_;
  std::vector<std::uint64_t> droppedShown_;
};

}  // namespace zembrix
