#pragma once

namespace zelmora_launcher {

// What the program relies on before anything else runs: descriptors 0-2 open
// (reopened on /dev/null when closed, so no file we open can take their place),
// SIGPIPE ignored, and the main thread named "main".
void prepare_process();

}  // namespace zelmora_launcher
