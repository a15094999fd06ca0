// The one gateway to the Windows headers: every Windows-layer file includes <windows.h> through this header,
// so the definitions that shape it are the same everywhere.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
