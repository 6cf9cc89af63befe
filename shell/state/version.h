// The shell's name and version as the prompt and VER show them.
#pragma once

namespace shell {

inline constexpr const char* product_name = "Brannix";
inline constexpr const char* product_version = "0.84-pre2 XMS_Swap";

}  // namespace shell
