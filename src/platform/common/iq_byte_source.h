// The bytes of an IQ stream, as a file, a pipe or an SDR server delivers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zembrix {

class IqByteSource {
 public:
  virtual ~IqByteSource() = default;
  // Reads up to bytes.size() bytes. A live source waits a short while for
  // data and may return 0 before its end.
  virtual std::size_t read(std::span<std::uint8_t> bytes) = 0;
  // No byte will come any more.
  virtual bool atEnd() const = 0;
  // Whether the bytes come at their sender's pace, or may be read as fast as the reader likes.
  virtual bool isLive() const = 0;
  // Once atEnd(): empty when the input ended, else why it could not be read on.
  virtual std::string error() const { return {}; }
  // Times bytes were lost before they could be read.
  virtual std::uint64_t overruns() const { return 0; }
  // At exit: a source with a thread of its own (a network connection) stops
  // it, so nothing runs on while the program's statics are taken down.
  virtual void stop() {}
};

}  // namespace zembrix
