#pragma once

#include <cstdint>

#include "engines/archive/ArchiveItem.h"

namespace tamarindle {

// The st_mode value of an entry: its type bits plus the low 12 bits of its
// permissions; a symbolic link without permission bits gets 0o777.
uint32_t unixMode(const ArchiveItem& item);

}  // namespace tamarindle
