// The file associations of the installation (after the registry entries, before the firewall exceptions):
// each extension mapped to its file type, the type's description, icon and verb with its command, every
// default value the installation replaces kept under the backup value for the uninstaller, and one
// [Associations] record per association processed. The shell is told at the end that associations changed.
#pragma once

void InstallAssociations();
