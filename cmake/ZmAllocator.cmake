# The launcher process's allocator. The runtime hands memory between threads all
# the time: a coroutine frame made on one worker ends on the other, a received
# chunk is freed by the blocking job that wrote it, a transfer's libcurl handle
# goes wherever its last owner lets go. glibc's malloc returns such a block to
# the arena of the thread that made it, under that arena's lock, and a cold
# sync's workers slept on those locks over a thousand times. On Linux the
# executables therefore link jemalloc, whose thread caches take a foreign block
# without a shared lock, tuned by app/src/allocator_settings.cpp so that an idle
# process gives its freed pages back. macOS keeps its system allocator;
# sanitizer builds keep the sanitizer's.
if(NOT APPLE AND NOT ZM_SANITIZE)
    find_library(ZM_JEMALLOC NAMES jemalloc REQUIRED)
endif()

function(zm_use_process_allocator target)
    if(ZM_JEMALLOC)
        target_link_libraries(${target} PRIVATE ${ZM_JEMALLOC})
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/app/src/allocator_settings.cpp)
        # jemalloc reads the settings through the dynamic symbol table: an
        # executable that does not export them runs with its defaults.
        target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=malloc_conf")
    endif()
endfunction()
