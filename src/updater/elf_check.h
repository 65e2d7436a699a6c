#pragma once

#include <string_view>

#include "model/result.h"

namespace kinora {

// Whether the bytes are a program this machine runs: a 64-bit little-endian x86-64 ELF file of the type
// executable or shared object (position-independent programs and AppImages are the latter). The error is
// "Downloaded file is not a valid Linux executable/AppImage", with the reason after a colon when the file
// is ELF.
Status check_linux_executable(std::string_view bytes);

}  // namespace kinora
