// The wizard flow: every check, question and page between reading the installation data and the first file.
#pragma once

#include <cstdint>

#include "core/string.h"

// Runs the flow; returns when the installation is to start, otherwise ends the program through Shutdown.
void RunWizard();
