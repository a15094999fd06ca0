// Strict checks over a project file's texts, made at build time so that the mistakes they find never reach a
// user's machine: folder variables that do not exist, names that cannot be Windows folder or file names, and
// version texts that are no versions. Each problem carries the place of the text in the project file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

struct ProjectProblem {
    toml::source_region where;
    std::string message;
};

// Runs every check over the parsed project file; problems are appended in no particular order.
void CheckProjectTexts(const toml::table& root, std::vector<ProjectProblem>& problems);

struct Project;

// The output path against every input of a loaded project (the project file and each file it installs):
// problems as "file:line:column: message" texts.
void CheckOutputIsNoInput(const Project& project, const std::string& projectPath, const std::string& outputPath,
                          std::vector<std::string>& errors);

// The rules themselves, for the tests.
// A %Name% that neither is a folder variable of the installer nor a common Windows environment variable.
std::vector<std::string> UnknownVariables(std::string_view text);
// Why `name` cannot be one Windows file or folder name; empty when it can.
std::string WindowsNameProblem(std::string_view name);
// Whether `text` reads as a version: a number first, then numbers, separators and letters.
bool IsVersionText(std::string_view text);
