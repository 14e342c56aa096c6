#pragma once

#include <string>
#include <vector>

namespace zelmora_launcher {

// The launcher's whole life on the main thread: wait for an older process when
// asked, resolve the directories, take the single-instance lock, start logging,
// run the user interface, then shut down in order. `args` excludes the program name.
void main(const std::vector<std::string>& args);

}  // namespace zelmora_launcher
