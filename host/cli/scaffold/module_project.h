// A new module project as text: what `qnhost new` writes, before anything touches the disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qnhost::scaffold {

constexpr int32_t kMinInputs = 1;
constexpr int32_t kMaxInputs = 16;

struct ProjectFile {
    std::string path;  // relative to the project folder, with '/' between folders
    std::string text;
};

// Why `name` cannot name a module project (it becomes the CMake project, the target, the
// library file and the module's texts), or an empty string when it can.
std::string nameProblem(const std::string& name);

// Every file of the project for module `name` with `inputs` stream inputs. Both must have
// been checked: throws HostError otherwise.
std::vector<ProjectFile> renderProject(const std::string& name, int32_t inputs);

}  // namespace qnhost::scaffold
