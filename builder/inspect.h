// `brackwater inspect`: everything an installer holds, as text for people or as JSON for tools and tests.
#pragma once

#include <string>

#include "builder/installer_reader.h"

std::string InspectText(const std::string& path, const InstallerContents& contents);
std::string InspectJson(const std::string& path, const InstallerContents& contents);
