#pragma once

#include <string>
#include <vector>

namespace zm_test {

// The domains downloads may come from in tests: the project's, the game
// vendor's two and the mod loader's, as the fixture and demo servers name them.
inline std::vector<std::string> download_domains() {
    return {"zelmora.test", "minecraft.test", "mojang.test", "fabricmc.test"};
}

}  // namespace zm_test
