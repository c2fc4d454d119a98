// Allocates through the C runtime, directly and through operator new (the C++ runtime linked
// into the DLL calls the C runtime's malloc): per run 2 malloc, 1 calloc, 1 realloc, 3 free.
#include <cstdlib>

namespace {
// Stores here keep the compiler from taking an allocation and its release out.
void* volatile kept;
}  // namespace

extern "C" __declspec(dllexport) int allocRun(const char*) {
    void* first = std::malloc(100);
    kept = first;
    void* second = std::calloc(2, 8);
    kept = second;
    first = std::realloc(first, 200);
    kept = first;
    int* array = new int[4];
    kept = array;
    delete[] array;
    std::free(second);
    std::free(first);
    return 0;
}
