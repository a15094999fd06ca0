// The wizard flow: every check, question and page between reading the installation data and the first file.
#pragma once

#include <cstdint>

#include "core/string.h"

// Runs the flow; returns when the installation is to start, otherwise ends the program through Shutdown.
void RunWizard();

// The cluster-rounded disk-space estimate for the install folder's drive (kept in State.RequiredSpace).
void ComputeRequiredSpace();
// The same estimate for the drive of any folder (the folder page shows it while the folder is typed).
uint64_t RequiredSpaceFor(const String& folder);

// A cancelled installation removes the folders the folder page made, those that are still empty.
void RemoveFoldersMadeByTheWizard();
