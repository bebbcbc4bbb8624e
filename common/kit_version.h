// The version of the converter and of the tools that read its files: the
// converter's banner and the --version lines of MAILCONV and TPKDUMP.
#ifndef COMMON_KIT_VERSION_H_
#define COMMON_KIT_VERSION_H_

namespace common {

inline constexpr char kKitVersion[] = "V1.11";

}  // namespace common

#endif  // COMMON_KIT_VERSION_H_
