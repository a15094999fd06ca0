// The wizard's pages: modal dialogs from the program's templates, owned by the background window. Each page
// takes its texts from the message table in the chosen language and ends with 1001 (OK) or 1003 (Cancel).
#include "wizard/pages.h"

#include "core/win/win32.h"

#include <shlobj.h>

#include "core/datetime.h"
#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/win/crash_filter.h"
#include "core/win/disk_file.h"
#include "core/win/system_info.h"
#include "core/win/wide_text.h"
#include "operations/required_space.h"
#include "services/fatal_exit.h"
#include "services/finish_choices.h"
#include "services/folder_variables.h"
#include "services/message_boxes.h"
#include "services/state.h"
#include "services/win/background_window.h"
#include "services/win/page_look.h"
#include "services/win/window_text.h"
#include "wizard/page_rules.h"
#include "wizard/wizard.h"

namespace {

// Both text limits are set with EM_SETLIMITTEXT, which bounds what the user types or pastes, not
// what the program puts into the control.
constexpr int kMaxFolderLength = 259;
constexpr int kMaxPasswordLength = 64;
constexpr int kPasswordMismatchWaitMs = 500;

// Creates the modal page from its template with the wide dialog function, and with the 8-bit one where the
// system does not implement the wide one. Like a message box, no page opens, and none leads on, while another
// thread's crash is being reported.
int ShowPage(const char* name, DLGPROC procedure, LPARAM parameter = 0) {
    HoldForCrashReport();
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    // The zeroed array ends the name by itself, as at most 31 characters are copied. Widening by a
    // cast is right only for plain ASCII, which the template names passed here are.
    wchar_t wideName[32] = {};
    for (int i = 0; name[i] != '\0' && i < 31; ++i) wideName[i] = static_cast<wchar_t>(name[i]);
    // The call runs its own message loop and returns only after the procedure has called
    // `EndDialog`, whose value becomes the result. That is why `parameter` may point to a caller's
    // local object, such as the `DocumentPage` of `LicensePage`.
    INT_PTR result = DialogBoxParamW(State.Instance, wideName, State.BackgroundWindow, procedure, parameter);
    // The error code has to be read before another system call replaces it. A template that fails
    // for a different reason is not tried again, and its -1 goes back to the caller.
    if (result == -1 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED)
        result = DialogBoxParamA(State.Instance, name, State.BackgroundWindow, procedure, parameter);
    HoldForCrashReport();
    return static_cast<int>(result);
}

// The template of a page in its look: `names` holds the plain, side-picture and header templates.
const char* TemplateFor(int style, const char* plain, const char* side, const char* header) {
    switch (LookOf(style)) {
        case PageLook::Plain: return plain;
        case PageLook::SidePicture: return side;
        default: return header;
    }
}

// A text for a control that draws "&" as a mnemonic's mark (a button, a check box, a prompt that carries a
// mnemonic): the product's name and description show their own "&" as written.
String Shown(const String& text) { return NamesAsWritten(text, State.ProductName, State.ProductDescription); }

// The prompt honours a mnemonic that its message text carries (Alt with the letter moves to the control after
// it: the list, the document, the edit); otherwise it shows every "&" as it is.
void SetPromptText(HWND dialog, const String& text) {
    HWND prompt = GetDlgItem(dialog, page::kPrompt);
    // A template without a prompt control is allowed: the page then simply has no prompt.
    if (prompt == nullptr) return;
    const bool mnemonic = CarriesMnemonic(text, State.ProductName, State.ProductDescription);
    const LONG style = GetWindowLongW(prompt, GWL_STYLE);
    // SS_NOPREFIX makes a static control draw "&" literally. With the product "R&D", the text
    // "&Folder for R&D" has its own mark, so the style is cleared and the text becomes "&Folder
    // for R&&D". "Install R&D" has none, so the style is set and the text stays as it is.
    SetWindowLongW(prompt, GWL_STYLE, mnemonic ? style & ~SS_NOPREFIX : style | SS_NOPREFIX);
    SetControlText(dialog, page::kPrompt, mnemonic ? Shown(text) : text);
}

// Sets the page title, the prompt and the two buttons, then centres the page.
void PreparePageTexts(HWND dialog, int style, int title, const String& prompt, const String& ok, int cancel) {
    // The titles are given as message numbers and looked up here, so calling this again after a
    // change of language labels the page anew.
    PreparePage(dialog, LookOf(style), Message(title), Message(Msg::SetupCaption));
    SetPromptText(dialog, prompt);
    SetButtonText(dialog, page::kOk, Shown(ok));
    // A negative `cancel` leaves the second button untouched; the summary page passes -1.
    if (cancel >= 0) SetButtonText(dialog, page::kCancel, Shown(Message(cancel)));
    // The header picture lies behind the header texts: repainted with them.
    if (HWND header = GetDlgItem(dialog, page::kHeaderPicture)) InvalidateRect(header, nullptr, TRUE);
}

// The dialog manager sends IDCANCEL for the Esc key and for the window's close box, so both count
// as the page's own Cancel button.
bool IsCancel(WPARAM wParam) { return LOWORD(wParam) == page::kCancel || LOWORD(wParam) == IDCANCEL; }

// The procedure of a page whose only answers are its two buttons.
INT_PTR EndOnButtons(HWND dialog, UINT message, WPARAM wParam) {
    // FALSE hands a message back to the dialog manager for its default handling. The language,
    // folder and start-menu procedures come here too, for the commands they do not handle
    // themselves.
    if (message != WM_COMMAND) return FALSE;
    if (LOWORD(wParam) == page::kOk) {
        EndDialog(dialog, kPageOk);
        return TRUE;
    }
    if (IsCancel(wParam)) {
        EndDialog(dialog, kPageCancel);
        return TRUE;
    }
    return FALSE;
}

String EditText(HWND dialog, int control) { return WideTextOf(GetDlgItem(dialog, control)); }

// ---- Language ----

void LabelLanguagePage(HWND dialog) {
    // Separate from the setup of the page because it runs again at each change of the selection.
    PreparePageTexts(dialog, State.DialogStyles[DialogPage::Language], Msg::LanguageTitle,
                     Message(Msg::LanguagePrompt), Message(Msg::Next), Msg::Cancel);
}

// The selected language takes effect at once, before OK, so the page's texts follow the user
// through the list. Cancel does not set `LanguageIndex` back.
void FollowLanguage(HWND dialog) {
    const LRESULT selected = SendDlgItemMessageW(dialog, page::kLanguages, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL gives -1 when nothing is selected; the check keeps `LanguageIndex` within the
    // list of languages.
    if (selected < 0 || selected >= State.LanguageCount()) return;
    State.LanguageIndex = static_cast<int>(selected);
    LabelLanguagePage(dialog);
    if (!State.Has(ProductFlag::FixedBackgroundTitle)) RefreshBackgroundTitle();
}

INT_PTR CALLBACK LanguageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = 0;
    // Each page procedure starts this way: the shared handler sees the message first, and when it
    // takes it, its `result` is the answer and the page's own code is skipped.
    if (HandlePageMessage(dialog, message, wParam, lParam, result)) return result;
    if (message == WM_INITDIALOG) {
        HWND list = GetDlgItem(dialog, page::kLanguages);
        // The position in the list box is used directly as the language index, so the entries must
        // stay in the order of `LanguageNames`. A template whose list box sorts its entries would
        // select the wrong language.
        for (const String& name : State.LanguageNames) {
            const String wide = InterfaceTextToWide(name);
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.WideText()));
        }
        // LB_SETCURSEL sends no LBN_SELCHANGE, so `FollowLanguage` is called by hand below.
        // Without it the page would open without its texts.
        SendMessageW(list, LB_SETCURSEL, PreselectedLanguage(State.LanguageNames, NativeLanguageName()), 0);
        FollowLanguage(dialog);
        CentrePage(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (LOWORD(wParam) == page::kLanguages) {
        if (HIWORD(wParam) == LBN_SELCHANGE) FollowLanguage(dialog);
        // A double click goes on to the code below and confirms like OK; the list's other
        // notifications end here.
        if (HIWORD(wParam) != LBN_DBLCLK) return TRUE;
    } else if (LOWORD(wParam) != page::kOk) {
        return EndOnButtons(dialog, message, wParam);
    }
    // Reads the selection once more, as OK can be pressed with nothing selected. The first
    // language is taken then.
    LRESULT selected = SendDlgItemMessageW(dialog, page::kLanguages, LB_GETCURSEL, 0, 0);
    if (selected < 0) selected = 0;
    if (selected >= State.LanguageCount()) selected = State.LanguageCount() - 1;
    State.LanguageIndex = static_cast<int>(selected);
    EndDialog(dialog, kPageOk);
    return TRUE;
}

// ---- Greeting ----

HHOOK GreetingIconHook = nullptr;

// A one-shot hook: the greeting box gets the program's icon when it is activated.
LRESULT CALLBACK GiveBoxTheIcon(int code, WPARAM wParam, LPARAM lParam) {
    // With HCBT_ACTIVATE, `wParam` is the window about to become active, and returning 0 lets the
    // activation go on. Clearing `GreetingIconHook` tells `GreetingPage` that no hook is left to
    // remove. Other codes are passed down the hook chain.
    HHOOK hook = GreetingIconHook;
    if (code == HCBT_ACTIVATE) {
        SendMessageW(reinterpret_cast<HWND>(wParam), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(State.SmallIcon));
        UnhookWindowsHookEx(hook);
        GreetingIconHook = nullptr;
        return 0;
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

INT_PTR CALLBACK GreetingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = 0;
    if (HandlePageMessage(dialog, message, wParam, lParam, result)) return result;
    if (message == WM_INITDIALOG) {
        const int style = State.DialogStyles[DialogPage::Greeting];
        // The pointer that `GreetingPage` gave to `ShowPage`; it refers to the caller's string and
        // is used only while the page is being set up.
        const String& text = *reinterpret_cast<const String*>(lParam);
        // The header look has a title text of its own, and its prompt starts two line breaks
        // lower. Otherwise the setup caption serves as the title and the text is shown unchanged.
        const bool header = LookOf(style) == PageLook::Header;
        const String prompt = header ? PrependToInterfaceText(text, "\r\n\r\n") : text;
        PreparePageTexts(dialog, style, header ? Msg::GreetingTitle : Msg::SetupCaption, prompt, Message(Msg::Next),
                         Msg::Cancel);
        CentrePage(dialog);
        return TRUE;
    }
    return EndOnButtons(dialog, message, wParam);
}

// ---- License and readme ----

struct DocumentPage {
    int style;
    // Numbers in the message table, looked up only when the page is being set up.
    int title, prompt, ok, cancel;
    // Not owned: the document must live until the page has closed, which holds for the callers
    // because `ShowPage` waits for that.
    const String* document;
};

INT_PTR CALLBACK DocumentProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = 0;
    if (HandlePageMessage(dialog, message, wParam, lParam, result)) return result;
    if (message == WM_INITDIALOG) {
        const DocumentPage& p = *reinterpret_cast<const DocumentPage*>(lParam);
        PreparePageTexts(dialog, p.style, p.title, Message(p.prompt), Message(p.ok), p.cancel);
        HWND edit = GetDlgItem(dialog, page::kDocument);
        // Zero does not mean "no text": it asks the edit control for its largest limit.
        SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
        const String wide = DocumentToWide(*p.document);
        // Where the wide call fails, the document is set in its 8-bit form, which can hold only
        // the characters of the code page.
        if (!SetWindowTextW(edit, AsWide(wide)))
            SetWindowTextA(edit, WideToAnsi(wide).Text());
        CentrePage(dialog);
        // The focus starts on OK: the document is not selected as a whole.
        SetFocus(GetDlgItem(dialog, page::kOk));
        // FALSE keeps the focus that was just set. After TRUE the dialog manager would move it to
        // the control it has chosen itself.
        return FALSE;
    }
    return EndOnButtons(dialog, message, wParam);
}

int ShowDocumentPage(const DocumentPage& p, const char* plain, const char* side, const char* header) {
    return ShowPage(TemplateFor(p.style, plain, side, header), DocumentProc, reinterpret_cast<LPARAM>(&p));
}

// ---- The folder browser ----

struct BrowseStart {
    String wide;  // the folder to preselect
};

int CALLBACK PreselectFolder(HWND browser, UINT message, LPARAM, LPARAM data) {
    // The browser can take a selection only once it reports that it is initialized. `data` is the
    // `lParam` of the BROWSEINFO structure, here the address of the start path, and TRUE says that
    // the selection is given as a path and not as an item list.
    if (message == BFFM_INITIALIZED) {
        const String& start = *reinterpret_cast<const String*>(data);
        if (start.WideLength() > 0) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start.WideText()));
    }
    return 0;
}

// The wide path of a shell item, empty when it has none.
String PathOfItem(LPCITEMIDLIST item) {
    wchar_t path[MAX_PATH * 2] = {};
    // A cancelled browser gives a null item, and some shell items have no path in the file system.
    // Both become the empty string, so callers need just one test.
    if (item == nullptr || !SHGetPathFromIDListW(item, path)) return String();
    return FromWideText(path);
}

// The system's folder browser rooted at the special folder `root`; the chosen folder's path (UTF-16), empty
// when the user cancelled.
String BrowseForFolder(HWND owner, int root, const String& title, const String& start, UINT flags) {
    LPITEMIDLIST rootItem = nullptr;
    // Without a root item the browser still opens; a null root stands for the desktop.
    if (FAILED(SHGetSpecialFolderLocation(owner, root, &rootItem))) rootItem = nullptr;
    const String wideTitle = InterfaceTextToWide(title);
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.pidlRoot = rootItem;
    info.lpszTitle = AsWide(wideTitle);
    // BIF_RETURNONLYFSDIRS limits the choice to file system folders, since the result must be a
    // path. The new dialog style needs COM to be initialized on this thread.
    info.ulFlags = flags | BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
    info.lpfn = PreselectFolder;
    info.lParam = reinterpret_cast<LPARAM>(&start);
    LPITEMIDLIST chosen = SHBrowseForFolderW(&info);
    // The path is copied out before the item list is freed. Both item lists belong to this
    // function and are released with the shell's task allocator.
    String path = PathOfItem(chosen);
    if (chosen != nullptr) CoTaskMemFree(chosen);
    if (rootItem != nullptr) CoTaskMemFree(rootItem);
    return path;
}

// ---- Choose folder ----

void ShowSpaceLines(HWND dialog) {
    // Runs when the page opens and after each change in the edit, so it has to cope with
    // half-typed folders. Everything is worked out from the edit's present text, not from
    // `State.InstallDir`, which still holds the old folder.
    const String wide = EditText(dialog, page::kFolder);
    const String folder = WideToPathForm(wide);
    const char drive = DriveLetterOfUtf16(wide.WideText(), wide.WideLength());
    String required = Message(Msg::SpaceRequired);
    required.Append(" ").Append(ByteSizeText(static_cast<int64_t>(RequiredSpaceFor(folder))));
    SetControlText(dialog, page::kSpaceRequired, required);
    String available;
    // A text that yields no drive letter has no drive to ask about; the line is then emptied, so
    // that the figure of an earlier drive does not stay.
    if (drive != 0) {
        uint64_t free = 0, total = 0;
        // A drive that cannot be queried is shown with zero bytes available.
        if (!FreeDiskSpace(drive, free, total)) free = 0;
        available = Message(Msg::SpaceAvailable);
        available.Append(" ").Append(ByteSizeText(static_cast<int64_t>(free)));
    }
    SetControlText(dialog, page::kSpaceAvailable, available);
}

INT_PTR CALLBACK ChooseFolderProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = 0;
    if (HandlePageMessage(dialog, message, wParam, lParam, result)) return result;
    if (message == WM_INITDIALOG) {
        // The button says what comes next: with a start-menu page to follow it is Next, otherwise
        // this page starts the installation.
        const int ok = State.Has(ProductFlag::AskStartMenu) ? Msg::Next : Msg::Install;
        PreparePageTexts(dialog, State.DialogStyles[DialogPage::ChooseFolder], Msg::FolderTitle,
                         Message(Msg::FolderPrompt), Message(ok), Msg::Cancel);
        SetButtonText(dialog, page::kBrowse, Shown(Message(Msg::Browse)));
        SendDlgItemMessageW(dialog, page::kFolder, EM_SETLIMITTEXT, kMaxFolderLength, 0);
        // Folders are paths in either form: shown and taken back as UTF-16, so a name beyond the code page stays whole.
        SetWideText(GetDlgItem(dialog, page::kFolder), PathToWide(State.InstallDir));
        ShowSpaceLines(dialog);
        CentrePage(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
        case page::kFolder:
            if (HIWORD(wParam) == EN_CHANGE) ShowSpaceLines(dialog);
            return TRUE;
        case page::kBrowse: {
            // BIF_SHAREABLE lets the browser offer shared resources of other computers, so it is
            // left out when the product refuses network folders.
            const UINT network = State.Has(ProductFlag::NoNetworkInstallDir) ? 0u : static_cast<UINT>(BIF_SHAREABLE);
            String chosen = BrowseForFolder(dialog, CSIDL_DRIVES, Message(Msg::FolderPrompt),
                                            EditText(dialog, page::kFolder), network);
            // An empty path means that nothing was chosen, and the typed folder stays.
            if (chosen.WideLength() > 0) SetWideText(GetDlgItem(dialog, page::kFolder), chosen);
            return TRUE;
        }
        case page::kOk:
            // The only place where this page changes `InstallDir`. Typing and browsing touch just
            // the edit, so Cancel leaves the folder as it was.
            State.InstallDir = WideToPathForm(EditText(dialog, page::kFolder));
            EndDialog(dialog, kPageOk);
            return TRUE;
        default: return EndOnButtons(dialog, message, wParam);
    }
}

// ---- Start menu ----

String ProgramsRoot() { return State.ShortcutMode == 1 ? CommonProgramsFolder() : UserProgramsFolder(); }

INT_PTR CALLBACK StartMenuProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = 0;
    if (HandlePageMessage(dialog, message, wParam, lParam, result)) return result;
    if (message == WM_INITDIALOG) {
        PreparePageTexts(dialog, State.DialogStyles[DialogPage::StartMenu], Msg::StartMenuTitle,
                         Message(Msg::StartMenuPrompt), Message(Msg::Install), Msg::Cancel);
        SetButtonText(dialog, page::kBrowse, Shown(Message(Msg::Browse)));
        SendDlgItemMessageW(dialog, page::kFolder, EM_SETLIMITTEXT, kMaxFolderLength, 0);
        SetWideText(GetDlgItem(dialog, page::kFolder), PathToWide(State.ProductStartMenu));
        CentrePage(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
        case page::kFolder:
            // Tested at each change, so OK goes grey as soon as a forbidden character is typed and
            // comes back when it is removed.
            if (HIWORD(wParam) == EN_CHANGE)
                EnableWindow(GetDlgItem(dialog, page::kOk), IsAcceptableStartMenuText(EditText(dialog, page::kFolder)));
            return TRUE;
        case page::kBrowse: {
            // Must follow the same test as `ProgramsRoot`: the browser's root and the path cut off
            // below have to name the same folder, or the choice could not be made relative.
            const int rootId = State.ShortcutMode == 1 ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS;
            const String root = PathToWide(ProgramsRoot());
            String start = root;
            const String relative = EditText(dialog, page::kFolder);
            // With the root "C:\Menu" and the text "Games" the browser starts at "C:\Menu\Games".
            // An empty text adds nothing, so the root gets no backslash at its end.
            if (relative.WideLength() > 0) start.AppendWide(u'\\').AppendWide(relative.WideText(), relative.WideLength());
            String chosen = BrowseForFolder(dialog, rootId, Message(Msg::StartMenuPrompt), start, 0);
            // Cancelled: the edit keeps its text.
            if (chosen.WideLength() == 0) return TRUE;
            // Written back relative to the root; the root itself is the empty text.
            String rest;
            const int rootUnits = root.WideLength();
            // The length is compared first so that the substring exists. With the root "C:\Menu"
            // (7 units) and the choice "C:\Menu\Games", `from` moves from 7 to 8 past the
            // backslash and "Games" remains. Choosing the root itself leaves `from` at 7, the end
            // of the text, and so an empty rest.
            if (chosen.WideLength() >= rootUnits &&
                chosen.WideSubstring(0, rootUnits).WideEqualsNoCase(root)) {
                int from = rootUnits;
                if (from < chosen.WideLength() && chosen.WideText()[from] == u'\\') ++from;
                rest = chosen.WideSubstring(from);
            } else {
                // A folder elsewhere keeps its full path. With a drive letter it contains ":",
                // which `IsAcceptableStartMenuText` refuses.
                rest = chosen;
            }
            SetWideText(GetDlgItem(dialog, page::kFolder), rest);
            return TRUE;
        }
        case page::kOk:
            State.ProductStartMenu = WideToPathForm(EditText(dialog, page::kFolder));
            EndDialog(dialog, kPageOk);
            return TRUE;
        default: return EndOnButtons(dialog, message, wParam);
    }
}

// ---- Password ----

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = 0;
    if (HandlePageMessage(dialog, message, wParam, lParam, result)) return result;
    if (message == WM_INITDIALOG) {
        // This page is plain whatever the product's dialog styles are, and it has no window
        // caption text. Only Cancel is labelled below; the OK button keeps the text of its
        // template.
        PreparePage(dialog, PageLook::Plain, Message(Msg::PasswordTitle), String());
        SetPromptText(dialog, Message(Msg::PasswordPrompt));
        SetButtonText(dialog, page::kCancel, Shown(Message(Msg::Cancel)));
        SendDlgItemMessageW(dialog, page::kPassword, EM_SETLIMITTEXT, kMaxPasswordLength, 0);
        CentrePage(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (LOWORD(wParam) == page::kOk) {
        // The entry is brought to the 8-bit form before it is compared with `State.Password`. The
        // codes 1 and 0 are those that `PasswordPage` also returns when it answers without showing
        // the page.
        if (PasswordMatches(WideToAnsi(EditText(dialog, page::kPassword)), State.Password)) {
            EndDialog(dialog, 1);
            return TRUE;
        }
        // A guess costs half a second.
        Sleep(kPasswordMismatchWaitMs);
        String caption = Message(Msg::ErrorCaption);
        // The message table may have no text for the caption; the box then gets a fixed English
        // one.
        if (caption.IsEmpty()) caption = "Error";
        MessageBoxInterface(dialog, Message(Msg::WrongPassword).Text(), caption.Text(), MB_OK | MB_ICONERROR);
        HWND edit = GetDlgItem(dialog, page::kPassword);
        // Selects the whole wrong entry, so that the next key typed replaces it. The page stays
        // open, and the number of tries is not counted.
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SetFocus(edit);
        return TRUE;
    }
    if (IsCancel(wParam)) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

// ---- Must uninstall ----

INT_PTR CALLBACK MustUninstallProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = 0;
    if (HandlePageMessage(dialog, message, wParam, lParam, result)) return result;
    if (message == WM_INITDIALOG) {
        // Style 0 is fixed here, as this page has no entry in `DialogStyles`. The confirming
        // button reads Uninstall, so `kPageOk` from this page means that the user agreed to
        // uninstall.
        PreparePageTexts(dialog, 0, Msg::ErrorCaption, Message(Msg::MustUninstallText), Message(Msg::Uninstall),
                         Msg::Cancel);
        CentrePage(dialog);
        return TRUE;
    }
    return EndOnButtons(dialog, message, wParam);
}

// ---- Summary ----

struct SummaryBox {
    // One row of the summary's check boxes: the control, its message number, whether it applies to
    // this product and whether it starts ticked.
    int control;
    int text;
    bool shown;
    bool ticked;
};

INT_PTR CALLBACK SummaryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = 0;
    if (HandlePageMessage(dialog, message, wParam, lParam, result)) return result;
    const uint32_t o = State.InstallOptions;
    // The order of the rows is the order on the page from top to bottom. A box applies only when
    // its program or file is set, the log box only when the product offers it; the log box starts
    // unticked.
    const SummaryBox boxes[] = {
        {page::kLaunchProgram, Msg::LaunchProgram, !State.FinishProgram.IsEmpty(), HasFlag(o, InstallOption::TickFinishProgram)},
        {page::kOpenFile1, Msg::OpenFile1, !State.FinishFile1.IsEmpty(), HasFlag(o, InstallOption::TickFinishFile1)},
        {page::kOpenFile2, Msg::OpenFile2, !State.FinishFile2.IsEmpty(), HasFlag(o, InstallOption::TickFinishFile2)},
        {page::kViewLog, Msg::ViewLog, State.Has(ProductFlag::OfferLogView), false},
    };
    if (message == WM_INITDIALOG) {
        const int style = State.DialogStyles[DialogPage::Summary];
        PreparePageTexts(dialog, style, Msg::CompletionCaption, Message(Msg::CompletionText), Message(Msg::Finish), -1);
        // The boxes that apply, one below the other (dialog units: 173 x 9, 14 apart).
        const bool side = LookOf(style) == PageLook::SidePicture;
        // `top` is the place of the next visible box. In the side-picture look with only the
        // program and log boxes, they stand at 52 and 66, with no gap for the two hidden ones.
        int top = side ? 52 : 78;
        const int left = side ? 102 : 20;
        for (const SummaryBox& box : boxes) {
            HWND control = GetDlgItem(dialog, box.control);
            if (control == nullptr) continue;
            if (!box.shown) {
                // All four boxes are read when the page closes, hidden ones too, so a box that
                // does not apply must be left unticked.
                CheckDlgButton(dialog, box.control, BST_UNCHECKED);
                ShowWindow(control, SW_HIDE);
                continue;
            }
            RECT r = {left, top, left + 173, top + 9};
            // Dialog units depend on the dialog's font; this turns them into the pixels that
            // `MoveWindow` expects.
            MapDialogRect(dialog, &r);
            MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
            SetControlText(dialog, box.control, Shown(Message(box.text)));
            CheckDlgButton(dialog, box.control, box.ticked ? BST_CHECKED : BST_UNCHECKED);
            ShowWindow(control, SW_SHOW);
            top += 14;
        }
        CentrePage(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (LOWORD(wParam) == page::kOk || IsCancel(wParam)) {
        // Closing the window chooses nothing.
        const bool confirmed = LOWORD(wParam) == page::kOk;
        // `confirmed` is part of each answer, so cancelling writes false to all four choices
        // instead of leaving earlier values in place.
        auto ticked = [&](int control) { return confirmed && IsDlgButtonChecked(dialog, control) == BST_CHECKED; };
        FinishChoices& choices = FinishDialogChoices();
        choices.launchProgram = ticked(page::kLaunchProgram);
        choices.openFile1 = ticked(page::kOpenFile1);
        choices.openFile2 = ticked(page::kOpenFile2);
        choices.viewLog = ticked(page::kViewLog);
        EndDialog(dialog, confirmed ? kPageOk : kPageCancel);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// Both ways of closing the page give a positive code, so cancelling also counts as shown; only 0
// and -1 mean that it never appeared.
bool ShowSummaryPage() { return SummaryPage() > 0; }

int LanguagePage() {
    // The plain and the header look share one template here; only the side picture has a different
    // one.
    return ShowPage(TemplateFor(State.DialogStyles[DialogPage::Language], "LanguageDlg3", "LanguageDlg", "LanguageDlg3"),
                    LanguageProc);
}

int GreetingPage(const String& text) {
    const int style = State.DialogStyles[DialogPage::Greeting];
    // Among the looks with a dialog, style 1 takes "GreetingDlg" and the others "GreetingDlg3".
    // The plain look goes on to the message box below.
    if (LookOf(style) != PageLook::Plain)
        return ShowPage(style == 1 ? "GreetingDlg" : "GreetingDlg3", GreetingProc, reinterpret_cast<LPARAM>(&text));
    // The plain greeting is a message box with the system's own button captions.
    if (State.Has(ProductFlag::DialogIcon) && State.SmallIcon != nullptr && GreetingIconHook == nullptr)
        GreetingIconHook = SetWindowsHookExW(WH_CBT, GiveBoxTheIcon, nullptr, GetCurrentThreadId());
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    const int answer = MessageBoxInterface(State.BackgroundWindow, text.Text(), Message(Msg::SetupCaption).Text(),
                                           MB_OKCANCEL | MB_ICONINFORMATION);
    // The hook normally removes itself at the first activation. If no window was activated, it is
    // removed here, since it would otherwise give the icon to the next window of this thread.
    if (GreetingIconHook != nullptr) {
        UnhookWindowsHookEx(GreetingIconHook);
        GreetingIconHook = nullptr;
    }
    // Any answer but OK counts as Cancel, including the 0 of a box that could not be opened.
    return answer == IDOK ? kPageOk : kPageCancel;
}

int LicensePage(const String& document) {
    // Agree and Disagree are only the captions of the usual two buttons, so the results stay
    // `kPageOk` and `kPageCancel`.
    DocumentPage p = {State.DialogStyles[DialogPage::License], Msg::LicenseTitle, Msg::LicensePrompt, Msg::Agree,
                      Msg::Disagree, &document};
    return ShowDocumentPage(p, "LicenseDlg2", "LicenseDlg", "LicenseDlg3");
}

int ReadmePage(const String& document) {
    DocumentPage p = {State.DialogStyles[DialogPage::Readme], Msg::ReadmeTitle, Msg::ReadmePrompt, Msg::Next,
                      Msg::Cancel, &document};
    return ShowDocumentPage(p, "ReadmeDlg2", "ReadmeDlg", "ReadmeDlg3");
}

int ChooseFolderPage() {
    return ShowPage(
        TemplateFor(State.DialogStyles[DialogPage::ChooseFolder], "ChooseDirDlg2", "ChooseDirDlg", "ChooseDirDlg3"),
        ChooseFolderProc);
}

int StartMenuPage() {
    return ShowPage(
        TemplateFor(State.DialogStyles[DialogPage::StartMenu], "StartMenuDlg2", "StartMenuDlg", "StartMenuDlg3"),
        StartMenuProc);
}

int MustUninstallPage() { return ShowPage("MustUninstall", MustUninstallProc); }

int SummaryPage() {
    // The plain look uses the header template, as on the language page. `SummaryProc` places the
    // boxes to suit: the side-picture positions for that look alone, the others for both remaining
    // looks.
    return ShowPage(TemplateFor(State.DialogStyles[DialogPage::Summary], "SummaryDlg3", "SummaryDlg", "SummaryDlg3"),
                    SummaryProc);
}

bool PasswordMatches(const String& entry, const String& password) {
    return entry.Length() == password.Length() && entry == password;
}

// "/p:" answers the page; an automatic installation never shows it, so without "/p:" it cannot pass.
int PasswordPage() {
    // A given answer is final: a wrong one returns 0 without opening the page for another try. It
    // is tested before the automatic mode, so an automatic installation can pass with the right
    // answer.
    if (State.PasswordGiven) return PasswordMatches(State.PasswordAnswer, State.Password) ? 1 : 0;
    if (State.AutomaticMode) return 0;
    return ShowPage("EnterPassword", PasswordProc);
}
