/*
 * Chooses where a WAV output is assembled and hands it to WavFileWriter. A regular file target
 * gets a temporary file beside it. Any other target gets a temporary file in the system's
 * temporary folder, plus an OutputFile opened on the target for the later copy. Disk room is
 * checked only when the run's length is known.
 */
#include "audio/wav_output.h"

#include <filesystem>

#include "audio/wav_file.h"
#include "file_names.h"
#include "host_error.h"

namespace qnhost {

std::unique_ptr<WavOutput> openWavOutput(const std::string& argument, int sampleRate,
                                         int64_t frames, const std::string& option, int channels,
                                         RunLength length) {
    const OutputTarget target = findOutputTarget(argument);
    // Sample bytes plus 4096 for the header: 44100 frames of 2 channels need 352800 + 4096 =
    // 356896 bytes.
    const unsigned long long bytes = static_cast<unsigned long long>(frames) *
                                         static_cast<unsigned long long>(channels) *
                                         kBytesPerSample +
                                     4096;
    const bool known = length == RunLength::kKnown;
    if (target.kind == OutputKind::kReplaceFile) {
        if (known) {
            requireRoom(target, bytes, option);
        }
        auto file = std::make_unique<TemporaryFile>(target.path, argument);
        return std::make_unique<WavFileWriter>(std::move(file), target, nullptr, sampleRate, frames,
                                               channels);
    }
    // The error_code form lets a missing temporary folder become a HostError naming the option,
    // rather than a filesystem exception.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        throw HostError(option + ": no temporary folder for the WAV file: " + error.message());
    }
    if (known) {
        // The room checked is the temporary folder's, since the complete file sits there before it
        // is copied out.
        requireRoomIn(platform::fileNameText(folder), bytes, option + " (its temporary copy)");
    }
    // Opened first, so that an output that cannot be written is found before the run.
    auto stream = std::make_unique<OutputFile>(target);
    auto file = std::make_unique<TemporaryFile>(
        platform::fileNameText(folder / "qnhost-output.wav"), argument);
    return std::make_unique<WavFileWriter>(std::move(file), target, std::move(stream), sampleRate,
                                           frames, channels);
}

}  // namespace qnhost
