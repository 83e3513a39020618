// The texts of IDs in the operator's display format (Hex, Dec or AFS).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "ids/designation.h"

namespace zembrix {

// AFS shows groups and patches as agency-fleet-subfleet and radios, which have
// no such form, in decimal; ID titles keep their decimal brackets.
enum class IdFormat { hex, dec, afs };

// The Fmt option, looked up at every call so a switch shows at the next text.
IdFormat currentIdFormat();

// Where the format in use is kept: the display options register themselves,
// so that the ID texts need not know them. Hex until one is registered.
using IdFormatSource = IdFormat (*)();
void setIdFormatSource(IdFormatSource source);

// Fleet-map form for a record classified by a fleet-map letter, else the patch
// form for a patch, else the plain ID. A group too wide for the AFS split is
// shown in decimal.
std::string idText(const designation& record, IdFormat format);
std::string idText(const designation& record);

// The ID alone, as the log lines and status texts show it: "#%.4hX" in Hex,
// "%5hu" in Dec, and in AFS the AFS text of a group or patch (kind 'G' or
// 'P'; decimal when too wide for the split) and the decimal ID of a radio.
std::string shownId(std::uint32_t id, char kind, IdFormat format);
std::string shownId(std::uint32_t id, char kind);

// Labels an unnamed radio after a named group it was heard calling.
void autoTitle(designation& radio, const designation& group);

// Rewrites the bracketed ID of an ID title into the current format. A bracket
// whose number cannot be read as an ID is left as it stands.
void fixcoding(designation& record);
void fixcoding(designation& record, IdFormat format);

// "mm/dd/yyyy,hh:mm\n" in local time: the date columns of an ID file line.
std::string lastNotedText(std::uint32_t time);

}  // namespace zembrix
