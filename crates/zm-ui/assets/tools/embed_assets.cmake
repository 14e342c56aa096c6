# Writes the C++ source that compiles the interface's assets into the program:
# each file's bytes as one string literal, its SHA-256 and its modification time,
# in the table order of asset_list.cmake, and beside the table the plain path list.
#   cmake -DASSET_DIR=<crates/zm-ui/assets> -DOUTPUT=<file.cpp> -P embed_assets.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/asset_list.cmake)

set(sorted ${ZM_UI_ASSET_PATHS})
list(SORT sorted COMPARE STRING CASE SENSITIVE)
if(NOT sorted STREQUAL ZM_UI_ASSET_PATHS)
    message(FATAL_ERROR "asset_list.cmake: paths must be in ascending byte order")
endif()

set(literals "")
set(rows "")
set(path_rows "")
set(index 0)
foreach(path IN LISTS ZM_UI_ASSET_PATHS)
    set(file ${ASSET_DIR}/${path})
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "missing asset ${file}")
    endif()
    file(READ ${file} hex HEX)
    file(SIZE ${file} size)
    if(size EQUAL 0)
        message(FATAL_ERROR "empty asset ${file}")
    endif()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
    file(SHA256 ${file} digest)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," digest_bytes "${digest}")
    string(REGEX REPLACE ",$" "" digest_bytes "${digest_bytes}")
    # Creation times are not portable; the modification time stands for both.
    file(TIMESTAMP ${file} mtime "%s" UTC)
    string(APPEND literals "constexpr char kBytes${index}[] = \"${escaped}\";\n")
    string(APPEND rows "    {\"${path}\", ${mtime}u, ${mtime}u, {${digest_bytes}},\n"
                       "     {kBytes${index}, sizeof(kBytes${index}) - 1}},\n")
    string(APPEND path_rows "    \"${path}\",\n")
    math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated from crates/zm-ui/assets by embed_assets.cmake; do not edit.
#include \"assets_table.h\"

namespace zm_ui::assets::detail {
namespace {

${literals}
constexpr RawAsset kTable[] = {
${rows}};

constexpr std::string_view kPaths[] = {
${path_rows}};

}  // namespace

std::span<const RawAsset> raw_assets() { return kTable; }

std::span<const std::string_view> raw_paths() { return kPaths; }

}  // namespace zm_ui::assets::detail
")

# Rewrite only on change, so an unchanged table is not compiled again.
file(WRITE ${OUTPUT}.tmp "${source}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
