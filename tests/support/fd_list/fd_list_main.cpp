// Prints the descriptors this process was started with, one number a line:
// what a child inherits from the process that starts it.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

int main() {
    // Enough to see any leak; a container's limit can be a million.
    const long limit = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = 0; fd < limit; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) std::printf("%d\n", fd);
    }
    return 0;
}
