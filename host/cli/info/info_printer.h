// The text of `qnhost info` for one plug-in, shared with the demo.
#pragma once

#include <string>

#include "library_file/library_file.h"
#include "session/plugin_session.h"

namespace qnhost {

// A loaded plug-in: its texts, what its file says, its pin table.
std::string describePlugin(const PluginSession& session);
// What a library's file says (format, internal name, exports, imports), for one that cannot
// be loaded here, with the reason it is not loaded.
std::string describeUnloadedLibrary(const std::string& path, const LibraryFile& file,
                                    const std::string& reason);
const char* datatypeName(PinDatatype datatype);

}  // namespace qnhost
