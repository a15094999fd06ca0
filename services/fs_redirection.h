// File-system redirection of a 32-bit process on 64-bit Windows: a 64-bit product's run (an installation or an
// uninstallation) switches it off so that it sees the native folders, and switches it back on before the restart
// or the programs the run starts.
#pragma once

// Switches redirection off for the run; false when the system refused (or lacks the function).
bool SwitchFsRedirectionOff();
// Switches redirection back on when SwitchFsRedirectionOff switched it off; calling it again does nothing.
void RestoreFsRedirection();
