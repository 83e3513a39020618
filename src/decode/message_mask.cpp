#include "decode/message_mask.h"

namespace zembrix {

namespace {

// Site messages have 0x1FA in bits 27..19 of the word; on air that reads
// 0x1FA from a standard site and 0x0BA from an ESK site.
constexpr std::uint32_t siteKind(std::uint32_t raw) { return raw >> 19; }
constexpr std::uint32_t siteFromStandard = 0x1FA;
constexpr std::uint32_t siteFromEsk = siteFromStandard ^ (eskMask >> 19);

// The mask under which the message reads as a site message, if any.
std::optional<std::uint32_t> siteMaskOf(std::uint32_t raw) {
  if (siteKind(raw) == siteFromStandard) return noMask;
  if (siteKind(raw) == siteFromEsk) return eskMask;
  return std::nullopt;
}

// The fields both halves of a group call with its caller repeat: call bits
// 27..25, channel 16..12, group 10..0. The mask changes both alike.
constexpr std::uint32_t sharedCallFields = 0x0E01F7FF;
constexpr bool halvesOfOneCall(std::uint32_t a, std::uint32_t b) { return ((a ^ b) & sharedCallFields) == 0; }

constexpr std::uint32_t siteIdOf(std::uint32_t raw) { return raw & 0x3F; }
// The site message's extended-addressing bit; its site ID is kept apart from
// a standard site's in the run.
constexpr std::uint32_t extendedBit = 0x20;
constexpr std::uint32_t extendedRunSite = 0x10000 | 0x3FF;
constexpr std::uint32_t extendedSiteIdOf(std::uint32_t raw) {
  return extendedRunSite & (0x10000 | ((raw >> 7) & 0x3E0) | (raw & 0x1F));
}

}  // namespace

std::optional<MaskMode> parseMaskMode(std::string_view text) {
  if (text == "1") return MaskMode::esk;
  if (text == "0") return MaskMode::none;
  if (text == "auto") return MaskMode::automatic;
  return std::nullopt;
}

std::string_view maskName(std::uint32_t mask) { return mask == eskMask ? "esk" : "none"; }

std::string_view maskLetter(std::uint32_t mask, bool decided) {
  if (!decided) return "?";
  return mask == eskMask ? "E" : "S";
}

MaskSelector::MaskSelector(MaskMode mode)
    : mode_(mode), mask_(mode == MaskMode::none ? noMask : eskMask), decided_(mode != MaskMode::automatic) {}

std::uint32_t MaskSelector::maskFor(std::uint32_t raw, bool hasErrors, bool secondOfFrame) {
  if (mode_ != MaskMode::automatic) return mask_;
  const Received received{raw, hasErrors, secondOfFrame};
  if (newer_) weigh(older_, *newer_, received);
  older_ = newer_;
  newer_ = received;
  return mask_;
}

void MaskSelector::weigh(const std::optional<Received>& before, const Received& candidate, const Received& after) {
  if (candidate.hasErrors) return;
  const std::optional<std::uint32_t> evidence = siteMaskOf(candidate.raw);
  if (!evidence) return;
  if (before && extendedSiteFrame(*before, candidate, *evidence)) return;  // counted with the frame's first
  if (extendedSiteFrame(candidate, after, *evidence)) {
    if (before && (before->hasErrors || halvesOfOneCall(before->raw, candidate.raw))) return;
    count(*evidence, extendedSiteIdOf(candidate.raw));
    return;
  }
  // A damaged neighbour may have been the other half.
  if (after.hasErrors || (before && before->hasErrors)) return;
  if (halvesOfOneCall(candidate.raw, after.raw) || (before && halvesOfOneCall(before->raw, candidate.raw))) return;
  count(*evidence, siteIdOf(candidate.raw));
}

bool MaskSelector::extendedSiteFrame(const Received& first, const Received& second, std::uint32_t mask) {
  return !first.secondOfFrame && second.secondOfFrame && !first.hasErrors && !second.hasErrors &&
         first.raw == second.raw && siteMaskOf(first.raw) == mask && (first.raw & extendedBit) != 0;
}

void MaskSelector::count(std::uint32_t evidence, std::uint32_t site) {
  if (runLength_ > 0 && evidence == runMask_ && site == runSite_) {
    if (runLength_ < requiredEvidence) ++runLength_;
  } else {
    runMask_ = evidence;
    runSite_ = site;
    runLength_ = 1;
  }
  if (runLength_ == requiredEvidence) {
    mask_ = evidence;
    decided_ = true;
  }
}

}  // namespace zembrix
