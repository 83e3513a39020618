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
// As the status row shows it: "E" the ESK mask, "S" a standard site's (none),
// "?" while site messages have not decided it.
std::string_view maskLetter(std::uint32_t mask, bool decided);

// Chooses the mask from site messages. Under the other mask a site message
// reads as one half of a digital group call with its caller, and such halves
// do come on air, so a site message counts only when it stands alone: good,
// between good neighbours, neither of which is the other half of a call (the
// same call bits 27..25, channel bits 16..12 and group bits 10..0). A message's
// neighbour after it is known only with the next message, so each message is
// weighed when the next one arrives. An extended-addressing site sends its
// site message as both messages of a frame, which is no call's halves when
// the message's extended bit is set: such a frame counts once.
class MaskSelector {
 public:
  // Standing-alone site messages of one mask and one site ID needed in a row
  // before that mask is chosen.
  static constexpr int requiredEvidence = 3;

  explicit MaskSelector(MaskMode mode = MaskMode::automatic);

  // Looks at one received message (data bits as received) and returns the mask
  // to apply to it.
  std::uint32_t maskFor(std::uint32_t raw, bool hasErrors, bool secondOfFrame = false);

  // The ESK mask until site messages choose another.
  std::uint32_t mask() const { return mask_; }
  MaskMode mode() const { return mode_; }
  // Fixed by the operator, or chosen by site messages at least once.
  bool decided() const { return decided_; }

 private:
  struct Received {
    std::uint32_t raw;
    bool hasErrors;
    bool secondOfFrame;
  };

  void weigh(const std::optional<Received>& before, const Received& candidate, const Received& after);
  void count(std::uint32_t evidence, std::uint32_t site);
  static bool extendedSiteFrame(const Received& first, const Received& second, std::uint32_t mask);

  MaskMode mode_;
  std::uint32_t mask_;
  bool decided_;
  std::optional<Received> older_;
  std::optional<Received> newer_;
  std::uint32_t runMask_ = 0;
  std::uint32_t runSite_ = 0;
  int runLength_ = 0;
};

}  // namespace zembrix
