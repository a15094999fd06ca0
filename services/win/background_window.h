// The background window: a borderless window behind the wizard with a colour gradient, an optional picture,
// the product's title and a second text. It owns every page and message box, and its caption is what the
// taskbar shows. Its looks are the background settings of the global state (State.TopColor and the rest).
#pragma once

#include <cstdint>

#include "core/win/win32.h"

// Creates and shows the window (minimised when `minimized`: the command line's MIN) and stores it in
// State.BackgroundWindow. A window that cannot be created is fatal.
HWND CreateBackgroundWindow(HINSTANCE instance, bool minimized);

// Invalidates the whole window with background erase.
void RedrawBackground();

// After the language page: the title follows the new language (`Msg::BackgroundTitle`) unless the product keeps its title
// fixed (FixedBackgroundTitle).
void RefreshBackgroundTitle();

// ---- The painting steps, open to the Windows tests, which paint into a memory bitmap ----

// The vertical gradient from `top` to `bottom` over `area`: the system's gradient function when
// `useGradientFunction` and it is available and succeeds, else horizontal bands. False when drawing failed.
bool PaintGradient(HDC dc, const RECT& area, uint32_t top, uint32_t bottom, bool useGradientFunction);

// The erase step: the plain colour or the gradient (a failed gradient sets State.MonoColor), then the picture.
void PaintBackground(HDC dc, const RECT& client);

// The paint step: the title, then the second text. `dpi` is the display's pixels per inch.
void PaintBackgroundTexts(HDC dc, const RECT& client, int dpi);
