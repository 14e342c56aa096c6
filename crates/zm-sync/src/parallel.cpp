#include "zm_sync/parallel.h"

namespace zm_sync::parallel::detail {

zm_rt::Executor task_executor(const zm_rt::Executor& caller) {
    // A task runs on a strand over the runtime's executor; strands may nest.
    zm_rt::Executor current = caller;
    for (int depth = 0; depth < 8; ++depth) {
        if (const auto* io = current.target<asio::io_context::executor_type>()) return *io;
        const auto* strand = current.target<asio::strand<zm_rt::Executor>>();
        if (strand == nullptr) break;
        current = strand->get_inner_executor();
    }
    return caller;
}

}  // namespace zm_sync::parallel::detail
