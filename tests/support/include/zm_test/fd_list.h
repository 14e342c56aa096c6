#pragma once

// The descriptor-listing child of tests/support/fd_list.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace zm_test {

inline std::filesystem::path fd_list_program() {
    return ZM_TEST_FD_LIST;
}

// The descriptor numbers in the lister's output.
inline std::vector<int> listed_descriptors(const std::string& output) {
    std::vector<int> fds;
    std::istringstream lines(output);
    for (int fd = 0; lines >> fd;) fds.push_back(fd);
    return fds;
}

}  // namespace zm_test
