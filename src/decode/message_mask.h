// The message mask: ESK sites send every message word with bits 27 and 25
// inverted, standard sites send it as it is. The mask is fixed by the operator
// or chosen from the site messages the control channel keeps sending.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zembrix {

inline constexpr std::uint32_t eskMask = 0x0A000000;
inline constexpr std::uint32_t noMask = 0;

enum class MaskMode { esk, none, automatic };

// "1" the ESK mask, "0" no mask, "auto" chosen from the site messages.
std::optional<MaskMode> parseMaskMode(std::string_view text);

// "esk" or "none".
std::string_view maskName(std::uint32_t mask);

class MaskSelector {
 public:
  // Site messages of the other kind needed in a row before the mask changes.
  static constexpr int requiredEvidence = 3;

  explicit MaskSelector(MaskMode mode = MaskMode::automatic);

  // Looks at one received message (data bits as received) and returns the mask
  // to apply to it.
  std::uint32_t maskFor(std::uint32_t raw, bool hasErrors);

  std::uint32_t mask() const { return mask_; }
  MaskMode mode() const { return mode_; }
  // Fixed by the operator, or chosen by site messages; until then the mask is
  // the ESK guess.
  bool decided() const { return decided_; }

 private:
  MaskMode mode_;
  std::uint32_t mask_;
  int contraryEvidence_ = 0;
  bool decided_;
};

}  // namespace zembrix
