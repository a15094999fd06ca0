// The sanitizer settings of every fuzz target, also when an input is replayed by hand. A hostile length may ask
// for gigabytes: above 64 MiB an allocation fails the way it does when memory runs out (the readers' TryAlloc
// then reports the damage), instead of being carried out slowly or counted as a crash of the sanitizer.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}
