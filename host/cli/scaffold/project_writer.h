// Writes a project folder whole or not at all: the files go to a staging folder first, which
// becomes the project folder (or whose entries move into the existing empty folder) only once
// every file is written. On failure nothing of the project is left behind.
#pragma once

#include <filesystem>
#include <vector>

#include "scaffold/module_project.h"

namespace qnhost::scaffold {

// Why `folder` cannot take a new project (it is a file, a folder that is not empty, or its
// parent folder is missing), or an empty string when it can.
std::string folderProblem(const std::filesystem::path& folder);

// Writes `files` into `folder`, which must pass folderProblem; throws HostError on failure.
void writeProject(const std::filesystem::path& folder, const std::vector<ProjectFile>& files);

}  // namespace qnhost::scaffold
