/*
 * Loads a plug-in shared library through the platform loader (LoadLibraryW on Windows, dlopen
 * elsewhere) and looks up its getModuleProperties and makeModule exports. Four small wrappers hide
 * the platform, and the members call only them. load() is unloaded() followed by open(). The
 * binding choice reaches only dlopen; the Windows wrapper ignores it.
 */
#include "plugin_library.h"

#if defined(_WIN32)
#include <windows.h>

#include <algorithm>

#include "windows_text.h"
#else
#include <dlfcn.h>
#endif

namespace qnhost {

namespace {

#if defined(_WIN32)
void* openLibrary(const std::string& path, PluginLibrary::Binding /*binding*/) {
    // The name is UTF-8; the loader wants UTF-16 and backslashes.
    std::wstring wide = wideText(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return reinterpret_cast<void*>(LoadLibraryW(wide.c_str()));
}
void closeLibrary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
std::string lastError() {
    return lastWindowsErrorText();
}
#else
void* openLibrary(const std::string& path, PluginLibrary::Binding binding) {
    // RTLD_NOW resolves every undefined symbol while loading, so a missing dependency fails here
    // with dlerror's text rather than at a later call.
    const int scope = binding == PluginLibrary::Binding::kGlobal ? RTLD_GLOBAL : RTLD_LOCAL;
    return dlopen(path.c_str(), RTLD_NOW | scope);
}
void closeLibrary(void* handle) {
    dlclose(handle);
}
void* findSymbol(void* handle, const char* name) {
    return dlsym(handle, name);
}
std::string lastError() {
    const char* message = dlerror();
    // dlerror answers null when no error was recorded since its last call; the fallback keeps the
    // message whole.
    return message != nullptr ? message : "unknown error";
}
#endif

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::load(const std::string& path, Binding binding) {
    // If open throws, the unique_ptr already owns the object, and its destructor closes any handle
    // that was opened.
    std::unique_ptr<PluginLibrary> library = unloaded(path);
    library->open(binding);
    return library;
}

std::unique_ptr<PluginLibrary> PluginLibrary::unloaded(const std::string& path) {
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(nullptr, path));
}

void PluginLibrary::open(Binding binding) {
    // The handle is stored before the export checks, so when an export is missing the destructor
    // still closes the library.
    handle = openLibrary(libraryPath, binding);
    if (handle == nullptr) {
        throw HostError("cannot load " + libraryPath + ": " + lastError());
    }
    // Both lookups run before either check, so a library lacking both exports is reported as
    // missing getModuleProperties.
    describe = reinterpret_cast<GetModulePropertiesEntry>(symbol("getModuleProperties"));
    make = reinterpret_cast<MakeModuleEntry>(symbol("makeModule"));
    if (describe == nullptr) {
        throw HostError(libraryPath + " is not a plug-in: it does not export getModuleProperties");
    }
    if (make == nullptr) {
        throw HostError(libraryPath + " is not a plug-in: it does not export makeModule");
    }
}

PluginLibrary::PluginLibrary(void* libraryHandle, std::string path)
    : handle(libraryHandle), libraryPath(std::move(path)) {}

// The handle is null when the object was never opened or the loader refused the file, and then
// there is nothing to close.
PluginLibrary::~PluginLibrary() {
    if (handle != nullptr) {
        closeLibrary(handle);
    }
}

// Used by open for both exports; answers null when the name is not exported.
void* PluginLibrary::symbol(const char* name) const noexcept {
    return findSymbol(handle, name);
}

}  // namespace qnhost
