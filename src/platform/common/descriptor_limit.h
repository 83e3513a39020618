// The process's limit on open descriptors: servers size themselves to it so
// that files can always still be opened for saving.
#pragma once

#include <cstddef>

namespace zembrix {

// Raises the soft limit to the hard one; returns the soft limit now in force.
std::size_t raiseDescriptorLimit();
std::size_t descriptorLimit();

}  // namespace zembrix
