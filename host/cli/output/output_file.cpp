/*
 * Writes an output to the place findOutputTarget chose. OutputFile opens standard output or a
 * special file directly; for a file that is to be replaced it makes a TemporaryFile beside it.
 * Writes go to whichever stream is open. Commit gives the temporary file the target's permissions,
 * syncs it, and puts it in the target's place. While it exists, a TemporaryFile is registered for
 * removal on an abrupt end, and its destructor deletes it unless replace succeeded.
 */
#include "output/output_file.h"

#include <cstdio>
#include <filesystem>

#include "file_names.h"
#include "host_error.h"
#include "platform/process.h"
#include "session/abrupt_end.h"

namespace qnhost {

TemporaryFile::TemporaryFile(const std::string& near, const std::string& shownAs) {
    const std::filesystem::path target = platform::filePath(near);
    // A short name of its own, never one made longer from the target's: a target whose name is
    // as long as the file system allows must still have room for its temporary file.
    const std::string hidden = ".qnhost-" + std::to_string(platform::processId()) + "-";
    // Each attempt opens a new name with kNew. Only a name that is already taken moves on to the
    // next number, from .qnhost-PID-0.tmp up to .qnhost-PID-99.tmp; any other failure stops at
    // once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = platform::fileNameText(
            target.parent_path() / platform::filePath(hidden + std::to_string(attempt) + ".tmp"));
        file = std::make_unique<platform::OutputStream>(platform::OutputStream::Open::kNew, name);
        if (file->isOpen()) {
            // Registered so that an interrupt before the destructor or replace runs still removes
            // the file.
            platform::removeOnAbruptEnd(name.c_str());
            return;
        }
        if (!file->nameTaken()) {
            break;
        }
    }
    const std::string why = file->nameTaken() ? "no free temporary name" : file->problem();
    file.reset();
    throw HostError("cannot write " + shownAs + ": " + why);
}

TemporaryFile::~TemporaryFile() {
    platform::forgetOnAbruptEnd(name.c_str());
    file.reset();
    if (!kept) {
        std::error_code ignored;
        std::filesystem::remove(platform::filePath(name), ignored);
    }
}

void TemporaryFile::replace(const std::string& target, const std::string& shownAs) {
    // After release() the stream is gone, so the existing file is reopened to set its permissions
    // and sync it.
    if (!file) {
        file =
            std::make_unique<platform::OutputStream>(platform::OutputStream::Open::kExisting, name);
        if (!file->isOpen()) {
            throw HostError("cannot write " + shownAs + ": " + file->problem());
        }
    }
    file->takePermissionsOf(target);
    const bool stored = file->sync();
    const std::string problem = file->problem();
    file->close();
    if (!stored) {
        throw HostError("cannot write " + shownAs + ": " + problem);
    }
    if (const std::optional<std::string> refused = platform::replaceFile(name, target)) {
        throw HostError("cannot write " + shownAs + ": " + *refused);
    }
    // From here the file is the target, so neither the destructor nor the abrupt-end cleanup may
    // remove it.
    kept = true;
    platform::forgetOnAbruptEnd(name.c_str());
}

OutputFile::OutputFile(OutputTarget target) : where(std::move(target)) {
    using Open = platform::OutputStream::Open;
    switch (where.kind) {
        case OutputKind::kStandardOutput:
            std::fflush(platform::dataOutput());  // what was printed before comes first
            direct = std::make_unique<platform::OutputStream>(Open::kStandardOutput, "");
            break;
        case OutputKind::kWriteDirectly:
            direct = std::make_unique<platform::OutputStream>(Open::kExisting, where.path);
            break;
        case OutputKind::kReplaceFile:
            temporary = std::make_unique<TemporaryFile>(where.path, where.argument);
            // Returning here skips the open check below, because TemporaryFile's constructor
            // throws on its own when it cannot make the file.
            return;
    }
    if (!direct->isOpen()) {
        fail(direct->problem());
    }
}

OutputFile::~OutputFile() = default;

void OutputFile::fail(const std::string& reason) const {
    const std::string name =
        where.kind == OutputKind::kStandardOutput ? "to standard output" : where.argument;
    throw HostError("cannot write " + name + ": " + reason);
}

void OutputFile::write(const void* bytes, size_t size) {
    // kReplaceFile writes through the temporary file's stream; every other kind writes through
    // direct.
    platform::OutputStream& stream = temporary ? temporary->stream() : *direct;
    if (!stream.write(bytes, size)) {
        fail(stream.problem());
    }
}

void OutputFile::commit() {
    // Standard output and special files have nothing to rename, because their data went straight
    // to them.
    if (temporary) {
        temporary->replace(where.path, where.argument);
    }
}

// If any step throws, output is destroyed, and that removes its temporary file.
void writeTextOutput(const std::string& argument, const std::string& text) {
    OutputFile output(findOutputTarget(argument));
    output.write(text.data(), text.size());
    output.commit();
}

}  // namespace qnhost
