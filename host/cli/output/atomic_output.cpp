/*
 * Writes a file under a temporary name and renames it onto the target only in commit. Until then
 * the destructor removes the temporary file, so an exception thrown while writing leaves the
 * target as it was.
 */
#include "output/atomic_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "plugin_library.h"

namespace qnhost {

// For target out.txt in process 1234 the temporary file is out.txt.tmp1234, in the same folder as
// the target.
AtomicOutput::AtomicOutput(std::string targetPath)
    : target(std::move(targetPath)),
      temporary(target + ".tmp" + std::to_string(static_cast<long>(getpid()))) {}

AtomicOutput::~AtomicOutput() {
    if (!committed) {
        std::remove(temporary.c_str());
    }
}

void AtomicOutput::commit() {
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        throw HostError("cannot write " + target + ": " + std::strerror(errno));
    }
    committed = true;
}

void writeTextFile(const std::string& path, const std::string& text) {
    AtomicOutput output(path);
    {
        // The inner scope flushes and closes the stream before commit renames the file.
        std::ofstream file(output.temporaryPath(), std::ios::binary | std::ios::trunc);
        if (!file) {
            throw HostError("cannot write " + path + ": " + std::strerror(errno));
        }
        file << text;
        file.flush();
        if (!file) {
            throw HostError("cannot write " + path + ": write failed");
        }
    }
    output.commit();
}

}  // namespace qnhost
