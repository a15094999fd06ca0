// Texts of the installation log that do not need the system: the file-failure paragraph.
#pragma once

#include "core/string.h"

// "<lead> <path>\r\n<error text>\r\n\r\n": the paragraph several steps add to the failure summary.
String FileFailureParagraph(const String& lead, const String& path, const String& errorText);
