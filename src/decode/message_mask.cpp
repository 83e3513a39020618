#include "decode/message_mask.h"

namespace zembrix {

namespace {

// Site messages have 0x1FA in bits 27..19 of the word; on air that reads
// 0x1FA from a standard site and 0x0BA from an ESK site.
constexpr std::uint32_t siteKind(std::uint32_t raw) { return raw >> 19; }
constexpr std::uint32_t siteFromStandard = 0x1FA;
constexpr std::uint32_t siteFromEsk = siteFromStandard ^ (eskMask >> 19);

}  // namespace

std::optional<MaskMode> parseMaskMode(std::string_view text) {
  if (text == "1") return MaskMode::esk;
  if (text == "0") return MaskMode::none;
  if (text == "auto") return MaskMode::automatic;
  return std::nullopt;
}

std::string_view maskName(std::uint32_t mask) { return mask == eskMask ? "esk" : "none"; }

MaskSelector::MaskSelector(MaskMode mode)
    : mode_(mode), mask_(mode == MaskMode::none ? noMask : eskMask), decided_(mode != MaskMode::automatic) {}

std::uint32_t MaskSelector::maskFor(std::uint32_t raw, bool hasErrors) {
  if (mode_ != MaskMode::automatic || hasErrors) return mask_;
  const std::uint32_t kind = siteKind(raw);
  if (kind != siteFromStandard && kind != siteFromEsk) return mask_;
  const std::uint32_t evidence = kind == siteFromEsk ? eskMask : noMask;
  if (evidence == mask_) {
    contraryEvidence_ = 0;
    decided_ = true;
  } else if (++contraryEvidence_ == requiredEvidence) {
    mask_ = evidence;
    contraryEvidence_ = 0;
    decided_ = true;
  }
  return mask_;
}

}  // namespace zembrix
