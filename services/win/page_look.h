// What every page of the wizard shares: its controls' identifiers, the titles and the header, the side and
// header pictures, the button pictures, the document colours and the placement on the screen.
#pragma once

#include "core/string.h"
#include "core/win/win32.h"

namespace page {
constexpr int kOk = 1001;
constexpr int kCancel = 1003;
constexpr int kPrompt = 1009;
constexpr int kDocument = 1005;
constexpr int kProgressBar = 1007;
constexpr int kStatus = 1011;
constexpr int kBrowse = 1013;
constexpr int kFolder = 1015;
constexpr int kLanguages = 1017;
constexpr int kPassword = 1019;
constexpr int kSidePicture = 1021;
constexpr int kOpenFile1 = 1023;
constexpr int kLaunchProgram = 1025;
constexpr int kViewLog = 1027;
constexpr int kOpenFile2 = 1029;
constexpr int kHeaderPicture = 1032;
constexpr int kHeaderText = 1034;
constexpr int kHeaderTitle = 1035;
constexpr int kSpaceRequired = 1036;
constexpr int kSpaceAvailable = 1037;
}  // namespace page

// A page's look from its DialogStyles entry: 0 plain, 1 side picture, anything else the header.
enum class PageLook { Plain, SidePicture, Header };
PageLook LookOf(int style);

// The common preparation while the dialog initialises: the program's icon when the product asks for it, the
// title (the window's, or for the header look the header title's under the window title `Msg::SetupCaption`), the
// header text, and the pictures on the OK, Cancel and Browse buttons when the product asks for them.
void PreparePage(HWND dialog, PageLook look, const String& title, const String& windowTitle);
// A button's caption; with button pictures it gets one leading blank.
void SetButtonText(HWND dialog, int button, const String& text);

// The work area of the screen (the whole screen when it cannot be had).
RECT WorkArea();
// Places the page at (x, y) but inside `area`; a page larger than the area is first made smaller: its
// controls and font shrink together, so nothing is cut off.
void PlaceInside(HWND dialog, const RECT& area, int x, int y);
// Centres the page on the work area.
void CentrePage(HWND dialog);

// The messages every page answers alike: the pictures (owner-drawn statics), the black header texts on a
// transparent background, the read-only document black on white, the header title's bold font. True when the
// message is handled; `result` is then the dialog procedure's answer.
bool HandlePageMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);
