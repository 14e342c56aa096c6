/*
 * Tells whether a pid names a live process, treating zombies and pid 0 as absent. macOS asks
 * libproc; elsewhere the answer comes from /proc.
 */
#include "zm_platform/process.h"

#include <fstream>
#include <string>

#ifdef __APPLE__
#include <libproc.h>
#include <sys/proc_info.h>
#endif

namespace zm_platform {

bool process_exists(std::uint32_t pid) {
    if (pid == 0) return false;
#ifdef __APPLE__
    proc_bsdinfo info{};
    const int n = proc_pidinfo(static_cast<int>(pid), PROC_PIDTBSDINFO, 0, &info, sizeof info);
    // A short or failed read gives a different size, so it counts as no process.
    return n == static_cast<int>(sizeof info) && info.pbi_status != SZOMB;
#else
    // /proc/<id> also answers for thread ids; Tgid tells a process from a thread.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return false;
    std::string line;
    bool is_process = false;
    bool exited = false;
    while (std::getline(status, line)) {
        if (line.starts_with("State:")) {
            exited = line.find('Z') != std::string::npos || line.find('X') != std::string::npos;
        } else if (line.starts_with("Tgid:")) {
            // Thread 1205 of process 1200 has Tgid 1200, so asking for 1205 gives false.
            is_process = std::stoul(line.substr(5)) == pid;
        }
    }
    return is_process && !exited;
#endif
}

}  // namespace zm_platform
