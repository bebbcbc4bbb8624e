// The version of the kit, shown by every program of it (the converter's
// banner, --version).
#ifndef COMMON_KIT_VERSION_H_
#define COMMON_KIT_VERSION_H_

namespace common {

inline constexpr char kKitVersion[] = "V1.11";

}  // namespace common

#endif  // COMMON_KIT_VERSION_H_
