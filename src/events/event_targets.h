// The event outputs the settings ask for, opened before the screen is taken
// so that a bad one stops start-up with a message naming its setting.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "events/event_outputs.h"
#include "events/metrics_page.h"
#include "events/web_picture.h"
#include "platform/net/line_output.h"
#include "platform/net/web_server.h"

namespace zembrix {

// The JSON lines of TRACKEVENTS (or the tool's --events) as an event output.
class LinesOutput : public EventOutput {
 public:
  LinesOutput(std::unique_ptr<QueuedLineWriter> writer, std::string settingName)
      : writer_(std::move(writer)), settingName_(std::move(settingName)) {}

  void deliver(const StampedEvent& event) override { writer_->write(event.line); }
  std::uint64_t dropped() const override { return writer_->dropped(); }
  const char* droppedField() const override { return eventsDroppedField; }
  std::string dropNotice(std::uint64_t dropped) const override {
    std::string trouble = writer_->notices().trouble();
    return settingName_ + " dropped " + std::to_string(dropped) +
           " events: " + (trouble.empty() ? "the reader is too slow" : trouble);
  }
  std::vector<std::string> takeNotices() override { return writer_->notices().take(); }
  void finish() override { writer_->finish(); }
  QueuedLineWriter& writer() { return *writer_; }

 private:
  std::unique_ptr<QueuedLineWriter> writer_;
  std::string settingName_;
};

inline constexpr const char* webDroppedField = "web_dropped";

// The live web view of TRACKWEB: the picture is kept here from the events;
// the server writes out its changes as JSON under the lock, as often as it
// sends updates, and the whole of it for a browser that needs it.
class WebOutput : public EventOutput {
 public:
  // openNotice, when given, is said again once the first site is confirmed,
  // as its files' import takes the response row at that moment.
  explicit WebOutput(std::unique_ptr<WebServer> server, std::string openNotice = {})
      : openNotice_(std::move(openNotice)), server_(std::move(server)) {
    server_->takeSnapshotsFrom(
        [this] {
          std::lock_guard lock(pictureLock_);
          return picture_.json();
        },
        [this] {
          std::lock_guard lock(pictureLock_);
          return picture_.takeChanges();
        });
    server_->addPage("/metrics",
                     [this](const FormFields&) { return WebPage{200, metricsContentType, metrics_.text()}; });
    server_->changed();
  }

  void deliver(const StampedEvent& event) override {
    if (event.event.kind == EventKind::siteConfirmed && !openNotice_.empty()) noticeDue_ = true;
    {
      std::lock_guard lock(pictureLock_);
      picture_.apply(event);
    }
    metrics_.apply(event);
    server_->changed();
  }
  std::uint64_t dropped() const override { return server_->dropped(); }
  const char* droppedField() const override { return webDroppedField; }
  std::string dropNotice(std::uint64_t dropped) const override {
    return "TRACKWEB dropped " + std::to_string(dropped) + " updates: a browser is too slow";
  }
  std::vector<std::string> takeNotices() override {
    if (!noticeDue_) return {};
    noticeDue_ = false;
    return {std::exchange(openNotice_, {})};
  }

 private:
  std::string openNotice_;
  bool noticeDue_ = false;
  std::mutex pictureLock_;
  WebPicture picture_;
  MetricsPage metrics_;
  std::unique_ptr<WebServer> server_;  // last: its threads end before the picture goes
};

}  // namespace zembrix
