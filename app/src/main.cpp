/*
 * Prepares the process and installs quit-signal handling before the launcher's start-up, which
 * already polls for such signals.
 */
#include <string>
#include <vector>

#include "launcher_main.h"
#include "process_start.h"
#include "zm_platform/quit_signal.h"

int main(int argc, char** argv) {
    zelmora_launcher::prepare_process();
    zm_platform::quit_signal::install();
    zelmora_launcher::main(std::vector<std::string>(argv + 1, argv + argc));
    return 0;
}
