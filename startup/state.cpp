#include "startup/state.h"

InstallationState State;

const char* MessageTableText(int /*n*/) {
    // The message table arrives with the installation data; until it is read every entry is missing.
    return nullptr;
}
