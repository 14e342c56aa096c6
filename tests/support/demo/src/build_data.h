/*
 * Holds everything one generated build consists of; files and served must keep the same length and
 * order.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalog.h"
#include "zm_test/demo/build.h"

namespace zm_test::demo {

struct DemoBuild::Data {
    BuildOptions options;
    Catalog catalog;
    Documents documents;
    std::vector<ServedFile> files;
    std::vector<std::shared_ptr<const std::string>> served;  // the bytes of files[i]
    // Empty without a fault; otherwise a file key, section name, asset name or hash.
    std::string fault_subject;
};

}  // namespace zm_test::demo
