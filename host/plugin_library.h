// A plug-in library loaded by path, with its two exports looked up by name.
#pragma once

#include <memory>
#include <string>

#include <qn/module_properties.h>

#include "host_error.h"

namespace qnhost {

// The file name ending of a plug-in library on this platform.
#if defined(_WIN32)
inline constexpr const char* kPluginFileSuffix = ".dll";
#else
inline constexpr const char* kPluginFileSuffix = ".so";
#endif

class PluginLibrary {
  public:
    // kLocal keeps the library's symbols to itself; kGlobal makes them available to libraries
    // loaded later, as some hosts do.
    enum class Binding { kLocal, kGlobal };

    // Loads the library and finds both exports; throws HostError when either step fails.
    static std::unique_ptr<PluginLibrary> load(const std::string& path,
                                               Binding binding = Binding::kLocal);
    // The same in two steps, for a caller that tells the loader's work apart from the host's
    // own (validate counts what loading leaves on the heap): the object, not loaded yet, and
    // then open(), which does load()'s work and allocates nothing that it keeps.
    static std::unique_ptr<PluginLibrary> unloaded(const std::string& path);
    void open(Binding binding = Binding::kLocal);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    GetModulePropertiesEntry getModuleProperties() const noexcept { return describe; }
    MakeModuleEntry makeModule() const noexcept { return make; }
    const std::string& path() const noexcept { return libraryPath; }
    // Any other symbol by name, or null.
    void* symbol(const char* name) const noexcept;
    // The loader's handle (an HMODULE on Windows), for tools that look at the loaded image.
    void* nativeHandle() const noexcept { return handle; }

  private:
    PluginLibrary(void* handle, std::string path);

    void* handle;
    std::string libraryPath;
    GetModulePropertiesEntry describe = nullptr;
    MakeModuleEntry make = nullptr;
};

}  // namespace qnhost
