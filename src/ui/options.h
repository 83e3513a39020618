// The operator's four toggles (seekNew, verbose, delay, frame indicator) in
// the four-letter form the system file keeps: upper case on, lower case off.
#pragma once

#include <string>
#include <string_view>

namespace zembrix {

// N/n, V/v, D/d, F/f in that order.
std::string optionLetters();

// Walks the whole text; characters that are no option letter are skipped.
void applyOptionLetters(std::string_view text);

}  // namespace zembrix
