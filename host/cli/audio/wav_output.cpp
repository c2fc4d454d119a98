#include "audio/wav_output.h"

#include "audio/wav_file.h"
#include "audio/wav_stream_writer.h"

namespace qnhost {

std::unique_ptr<WavOutput> openWavOutput(const std::string& argument, int sampleRate,
                                         int64_t frames, const std::string& option) {
    const OutputTarget target = findOutputTarget(argument);
    requireRoom(target, static_cast<unsigned long long>(frames) * kBytesPerSample + 4096, option);
    auto output = std::make_unique<OutputFile>(target);
    if (target.kind == OutputKind::kReplaceFile) {
        return std::make_unique<WavFileWriter>(std::move(output), sampleRate, frames);
    }
    return std::make_unique<WavStreamWriter>(std::move(output), sampleRate, frames);
}

}  // namespace qnhost
