#include "zm_rt/parallel.h"

namespace zm_rt::detail {

Executor task_executor(const Executor& caller) {
    // A task runs on a strand over the runtime's executor; strands may nest.
    Executor current = caller;
    for (int depth = 0; depth < 8; ++depth) {
        if (const auto* io = current.target<asio::io_context::executor_type>()) return *io;
        const auto* strand = current.target<asio::strand<Executor>>();
        if (strand == nullptr) break;
        current = strand->get_inner_executor();
    }
    return caller;
}

}  // namespace zm_rt::detail
