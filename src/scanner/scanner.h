// The audio receiver that follows calls, behind one interface.
#pragma once

#include <memory>

namespace zembrix {

class ComPort;

class Scanner {
 public:
  Scanner(ComPort* port, double bitsPerSecond) : port_(port), bitsPerSecond_(bitsPerSecond) {}
  virtual ~Scanner() = default;
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  ComPort* port() const { return port_; }
  double bitsPerSecond() const { return bitsPerSecond_; }

 private:
  ComPort* port_;
  double bitsPerSecond_;
};

// No receiver attached: sends nothing, ever.
class NOSCANNER : public Scanner {
 public:
  NOSCANNER() : Scanner(nullptr, 0.0) {}
};

}  // namespace zembrix
