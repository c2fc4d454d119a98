// Where the build put the plug-in libraries: the shipped ones (pluginPath) and those built
// only for tests (testPluginPath).
#pragma once

#include <string>

namespace qntest {

inline std::string pluginFile(const std::string& folder, const std::string& name) {
#if defined(_WIN32)
    return folder + "/" + name + ".dll";
#else
    return folder + "/" + name + ".so";
#endif
}

inline std::string pluginPath(const std::string& name) {
    return pluginFile(QN_PLUGIN_DIR, name);
}

inline std::string testPluginPath(const std::string& name) {
    return pluginFile(QN_TEST_PLUGIN_DIR, name);
}

}  // namespace qntest
