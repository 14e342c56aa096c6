#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "zm_rt/runtime.h"

namespace zm_rt::tests {

// A started runtime for one test; failing to start fails the test.
inline std::unique_ptr<Runtime> make_runtime() {
    auto rt = Runtime::create();
    EXPECT_TRUE(rt);
    return std::move(*rt);
}

}  // namespace zm_rt::tests
