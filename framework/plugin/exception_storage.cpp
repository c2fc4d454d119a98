// Where a Windows plug-in keeps its thrown exceptions. The C++ runtime is linked into every
// DLL, and its own definition of these four functions comes with an emergency reserve that it
// takes from the C heap while the DLL loads and never gives back: every load and unload of a
// plug-in would lose it. Defined here, the runtime's definition is not linked in at all, and
// nothing is taken at load or left after unload: the memory of an exception is taken from the
// C heap when it is thrown and given back when it is done. Without the reserve, running out
// of memory while throwing ends the process, as it does once the reserve is used up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include <cxxabi.h>

namespace {

// The size of the runtime's bookkeeping in front of every thrown object, as the runtime itself
// lays it out: it writes a fresh header in front of an object at the end of a scratch area and
// says where that header begins.
std::size_t exceptionHeaderSize() noexcept {
    alignas(16) unsigned char scratch[512];
    unsigned char* const object = scratch + sizeof scratch;
    auto* const header = reinterpret_cast<unsigned char*>(__cxxabiv1::__cxa_init_primary_exception(
        object, const_cast<std::type_info*>(&typeid(void)), nullptr));
    return static_cast<std::size_t>(object - header);
}

void* zeroedBlock(std::size_t size, std::size_t zeroed) noexcept {
    void* const block = std::malloc(size);
    if (block == nullptr) {
        std::terminate();  // as the runtime does when it cannot store an exception
    }
    std::memset(block, 0, zeroed);
    return block;
}

}  // namespace

extern "C" {

void* __cxa_allocate_exception(std::size_t objectSize) noexcept {
    const std::size_t header = exceptionHeaderSize();
    if (objectSize > SIZE_MAX - header) {
        std::terminate();
    }
    return static_cast<unsigned char*>(zeroedBlock(header + objectSize, header)) + header;
}

void __cxa_free_exception(void* object) noexcept {
    std::free(static_cast<unsigned char*>(object) - exceptionHeaderSize());
}

// A dependent exception (std::rethrow_exception) is laid out like the header of a primary
// one, without the reference count in front, so a header's size is room enough.
__cxxabiv1::__cxa_dependent_exception* __cxa_allocate_dependent_exception() noexcept {
    const std::size_t size = exceptionHeaderSize();
    return static_cast<__cxxabiv1::__cxa_dependent_exception*>(zeroedBlock(size, size));
}

void __cxa_free_dependent_exception(__cxxabiv1::__cxa_dependent_exception* exception) noexcept {
    std::free(exception);
}

}  // extern "C"
