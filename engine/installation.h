// The installation engine's stages in their order, from the folder preparation to the completion.
#pragma once

// Runs every stage; never returns (the completion ends the process).
[[noreturn]] void RunInstallation();
