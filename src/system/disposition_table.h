// Program-wide single-letter options: where each kind of event is logged, the
// ID display format, the log's scroll direction and the patch lifetime.
#pragma once

#include <array>
#include <string>

namespace zembrix {

class DispositionTable {
 public:
  DispositionTable() { resetDefaults(); }

  void resetDefaults();
  // The value a letter has before any system file sets it.
  static char defaultDisposition(char letter);
  // 'i' for a letter outside 'a'..'z'.
  char disposition(char letter) const;
  // Values are kept as given; letters outside 'a'..'z' are ignored.
  void setDisposition(char letter, char value);
  void cycle(char letter);
  void rebuildSummary();
  const std::string& summary() const { return summary_; }

 private:
  static constexpr int letterCount = 26;
  std::string summary_;
  std::array<char, letterCount> values_{};
};

DispositionTable& dispositionTable();

}  // namespace zembrix
