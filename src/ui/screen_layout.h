// The screen map under its ui name; it lives in the platform so that every
// layer that writes the screen can include it.
#pragma once

#include "platform/common/screen_map.h"
