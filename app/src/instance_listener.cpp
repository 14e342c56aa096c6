/*
 * One loop on one thread turns local connections into show requests: accept, read a single line,
 * compare it, send, then take the next connection. Failed accepts are sorted by system error
 * number into retry at once, retry after a pause, or leave the loop. The thread body owns both the
 * listener and the sender and moves them into the loop.
 */
#include "instance_listener.h"

#include <cerrno>
#include <thread>

#include "zm_paths/text.h"
#include "zm_platform/thread_name.h"

namespace zelmora_launcher {

namespace {

enum class AcceptFailure { Retry, Pause, Stop };

AcceptFailure classify(const zm_paths::SysError& error) {
    // An error that carries no system number counts as 0 and so lands in the default, an immediate
    // retry.
    switch (error.os_error().value_or(0)) {
        // The listener itself is gone: looping would only spin.
        case EBADF:
        case EINVAL:
        case ENOTSOCK:
            return AcceptFailure::Stop;
        // Out of descriptors or memory: give the system a moment instead of spinning.
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return AcceptFailure::Pause;
        default:
            return AcceptFailure::Retry;
    }
}

}  // namespace

void serve_instance_requests(zm_platform::LocalListener listener,
                             zm_platform::ShowRequestSender sender) {
    for (;;) {
        auto stream = listener.accept();
        if (!stream) {
            switch (classify(stream.error())) {
                case AcceptFailure::Stop:
                    return;
                case AcceptFailure::Pause:
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    continue;
                case AcceptFailure::Retry:
                    continue;
            }
        }
        auto line = stream->read_line(kMaxRequestLine, kRequestReadTimeout);
        // A failed read and a read that yields no line are both passed over, so one bad client
        // does not end the loop.
        if (line && *line && zm_paths::trim_white_space(**line) == "show") sender.send();
    }
}

void instance_listener_thread(zm_platform::LocalListener listener,
                              zm_platform::ShowRequestSender sender) {
    zm_platform::set_current_thread_name("zm-instance");
    serve_instance_requests(std::move(listener), std::move(sender));
}

}  // namespace zelmora_launcher
