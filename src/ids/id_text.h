// The texts of IDs in the operator's display format (Hex or Dec).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "ids/designation.h"

namespace zembrix {

enum class IdFormat { hex, dec };

// The Fmt option, looked up at every call so a switch shows at the next text.
IdFormat currentIdFormat();

// Where the format in use is kept: the display options register themselves,
// so that the ID texts need not know them. Hex until one is registered.
using IdFormatSource = IdFormat (*)();
void setIdFormatSource(IdFormatSource source);

// Fleet-map form for a record classified by a fleet-map letter, else the patch
// form for a patch, else the plain ID.
std::string idText(const designation& record, IdFormat format);
std::string idText(const designation& record);

// Labels an unnamed radio after a named group it was heard calling.
void autoTitle(designation& radio, const designation& group);

// Rewrites the bracketed ID of an ID title into the current format. A bracket
// whose number cannot be read as an ID is left as it stands.
void fixcoding(designation& record);
void fixcoding(designation& record, IdFormat format);

// "mm/dd/yyyy,hh:mm\n" in local time: the date columns of an ID file line.
std::string lastNotedText(std::uint32_t time);

}  // namespace zembrix
