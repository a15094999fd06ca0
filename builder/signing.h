// Signing a built installer as the project's [signing] table says: a command of the author's (any signing tool,
// its unsigned input as {in} and its output as {out}), or osslsigncode with a PKCS#12 file whose password comes
// from an environment variable. The signed file must pass the installer's own checks before it is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/project.h"

// Runs the signing tool on `unsignedPath`, its output in `signedPath` (which must not exist yet). False with
// `error` set, naming the tool's own output when it fails.
bool SignFile(const SigningSettings& settings, const std::string& unsignedPath, const std::string& signedPath,
              std::string& error);

// Signs the installer `unsignedPath` into `signedPath` (which must not exist yet). False with `error` set, naming the command's
// own output when it fails. The password never appears on a command line: osslsigncode reads it from a file
// only the builder's user can read, removed right after.
bool SignInstaller(const SigningSettings& settings, const std::string& unsignedPath, const std::string& signedPath,
                   std::string& error);

// Signs the uninstaller image: written to `base`.exe, signed into `base`.signed.exe and read back into
// `signedImage`; both files are removed. False with `error` set.
bool SignUninstallerImage(const SigningSettings& settings, const std::string& base, const std::vector<uint8_t>& image,
                          std::vector<uint8_t>& signedImage, std::string& error);

// A path as one word of the system's command interpreter (sh, or cmd.exe on Windows).
std::string ShellWord(const std::string& text);

// The command template with {in} and {out} replaced by the quoted paths.
std::string SigningCommand(const std::string& templateText, const std::string& in, const std::string& out);
