// The product's own registry key and its registry entries, written after the shortcuts and before the file
// associations (progress position 98). The entry text goes unchanged into Uninstall.DAT, from which the
// uninstaller undoes it; failures go to the failure summary and the walk goes on with the next line.
#pragma once

void WriteRegistryEntries();
