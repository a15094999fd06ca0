// Reading the decompressed installation data into the global state, with the checks, defaults and side
// effects that happen between its fields.
#pragma once

// Reads Payload.InstallationData into State (every failure ends with its corrupt-installer code) and releases
// the stream. Afterwards the message table is loaded: Message(n) and the fatal exits use it.
void LoadInstallationData();
