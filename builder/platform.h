// The builder's few operating-system needs, behind a portable interface (platform.cpp holds the only
// system-specific calls of the builder).
#pragma once

#include <string>

// The folder of the running builder program; empty when the system cannot say.
std::string ExecutableFolder();

// Moves `from` onto `to`, replacing `to` in one step when it exists. False with `error` set on failure.
bool ReplaceFileWith(const std::string& from, const std::string& to, std::string& error);

// Whether the standard error stream is a terminal (a person watching), not a file or a pipe.
bool StandardErrorIsTerminal();
