// Reading the decompressed installation data into the global state, with the checks, defaults and side
// effects that happen between its fields.
#pragma once

// Reads Payload.InstallationData into State (every failure ends with its corrupt-installer code) and releases
// the stream. Afterwards the message table is loaded: Message(n) and the fatal exits use it.
void LoadInstallationData();

// Switches file-system redirection back on when a 64-bit installation switched it off while its data was read
// (a 32-bit installer on 64-bit Windows). The completion step calls it before the restart or the programs it
// starts; calling it again does nothing.
void RestoreFsRedirection();
