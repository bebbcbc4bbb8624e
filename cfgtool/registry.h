// The toolkit's two registries and the helpers the reader and the switch
// parser share. Internal to cfgtool/.
#ifndef CFGTOOL_REGISTRY_H_
#define CFGTOOL_REGISTRY_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "cfgtool/cfgtool.h"
#include "common/short_string.h"

namespace cfgtool {

inline constexpr size_t kNameMax = 20;

struct RegistryEntry {
  ShortString name{kNameMax};
  CfgTarget target;
  uint8_t kind = 0;
  uint8_t max_len = 0;
  uint16_t* count = nullptr;  // ArrayVar only
  uint16_t capacity = 0;      // ArrayVar only
};

using Registry = std::vector<RegistryEntry>;

Registry& VarRegistry();
Registry& SwitchRegistry();

// The first entry named name, or null.
const RegistryEntry* FindEntry(const Registry& registry, std::string_view name);
// Releases every entry; the registry is empty afterwards.
void ReleaseEntries(Registry& registry);

}  // namespace cfgtool

#endif  // CFGTOOL_REGISTRY_H_
