// The settings jemalloc reads at its start (Linux builds link it as the process
// allocator). Without a thread of its own, jemalloc hands freed pages back to
// the system only while the process keeps allocating, so an idle launcher kept
// every page its busiest moment had touched. One allocator thread now returns
// pages unused for a fifth of a second: the window's frames free and take
// large blocks all the time, and a longer wait kept 5-20 MiB of them resident
// in an idle window whose background drifts; a sync runs as fast either way.
// Four arenas instead of four per core, and thread caches of blocks up to
// 4 KiB: each arena keeps metadata of its own, and each of the launcher's
// threads held up to 32 KiB blocks it had freed, about 7 MiB of an idle
// window's memory; a cold sync runs as fast either way.
extern "C" {
extern const char* const malloc_conf;
const char* const malloc_conf =
    "background_thread:true,max_background_threads:1,dirty_decay_ms:200,muzzy_decay_ms:0,"
    "narenas:4,tcache_max:4096";
}
