// The uploads among the event outputs: they take no events, but their
// failures are counted and told as the outputs' drops are, on row 43 and in
// the decoder-state event, and their notices reach the operator the same way.
#pragma once

#include <memory>

#include "events/event_outputs.h"
#include "upload/call_uploader.h"

namespace zembrix {

class UploadOutput : public EventOutput {
 public:
  static constexpr const char* failedField = "uploads_failed";

  explicit UploadOutput(std::unique_ptr<CallUploader> uploader) : uploader_(std::move(uploader)) {}
  CallUploader& uploader() { return *uploader_; }

  void deliver(const StampedEvent&) override {}
  std::uint64_t dropped() const override { return uploader_->failed(); }
  const char* droppedField() const override { return failedField; }
  std::string dropNotice(std::uint64_t failed) const override;
  std::vector<std::string> takeNotices() override { return uploader_->takeNotices(); }
  void finish() override { uploader_->finish(); }

 private:
  std::unique_ptr<CallUploader> uploader_;
};

}  // namespace zembrix
