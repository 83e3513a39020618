// The operator's four toggles (seekNew, verbose, delay, frame indicator) in
// the four-letter form the system file keeps: upper case on, lower case off.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zembrix {

// N/n, V/v, D/d, F/f in that order.
std::string optionLetters();

// Walks the whole text; characters that are no option letter are skipped.
// `applied` is told afterwards, so whatever shows the toggles can draw them again.
void applyOptionLetters(std::string_view text, const std::function<void()>& applied = {});

// The frame indicator off, and its two cells blanked. Switched on, it is drawn
// afresh by the main loop.
void switchFrameIndicatorOff();

}  // namespace zembrix
