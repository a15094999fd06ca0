// The file stage of the installation: folder preparation, archive preparation, the entry loop with its
// replacement rules, and the single-file writer that the uninstaller copy uses too.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "core/win/win32.h"

// Writes one file in place. existed says the destination existed before (which allows replacement at restart);
// registeredForReboot tells that the file was scheduled for replacement at restart. Failures go to the log and,
// when summary is set, to the failure summary. True only when the file now holds the data in place.
bool WriteFileData(const String& path, const void* data, uint32_t size, const FILETIME& timestamp, bool summary,
                   uint32_t attributes, bool existed, bool& registeredForReboot);

// The whole file stage (folder preparation before the batches is FolderPreparation).
void PrepareFolders();
void InstallFiles();
