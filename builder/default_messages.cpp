/*
 * Holds the installer's default English messages with the arguments each one is formatted with,
 * and looks up the built-in translations. A signature is a string of conversion letters, one per
 * argument in order. PlaceholderSignature derives the same kind of string from a text, so that a
 * replacement text can be compared with what the table expects. The messages are found by index,
 * which a compile-time check makes valid, while languages are found by walking a table up to its
 * end mark.
 */
#include "builder/default_messages.h"

namespace {

// One row of the table. The row's position is what the lookups use; the number stored in it exists
// for the compile-time check.
struct DefaultMessage {
    // Must equal the row's index, so a new message goes in at its own number and not simply at the
    // end.
    int id;
    // The letters give type and order: "scs" for the low space question stands for a string, a
    // character and a string. Changing a placeholder in the text means changing this as well,
    // since nothing in the shown check compares the two.
    const char* signature;  // null: never formatted
    // Unused numbers carry an empty text rather than null, so they still fill their place and a
    // lookup by number returns a valid string.
    const char* text;
};

// "<product>", "<description>" and "<os>" are replaced by the installer in every text.
constexpr DefaultMessage kMessages[kDefaultMessageCount] = {
    {Msg::BackgroundTitle, nullptr, "<product> Setup"},
    {Msg::Greeting, nullptr,
     "Welcome to the setup of <product>.\r\n\r\nSetup will install <product> on your computer. Please close "
     "other programs before you continue."},
    {Msg::EarlierInstallCaption, nullptr, "Earlier Installation Found"},
    {Msg::EarlierInstall, nullptr, "<product> is already installed in this folder:"},
    {Msg::SameVersionInstalled, nullptr, "This version of <product> is already installed in this folder:"},
    {Msg::OlderVersionInstalled, nullptr, "An older version of <product> is installed in this folder:"},
    {Msg::NewerVersionInstalled, nullptr, "A newer version of <product> is installed in this folder:"},
    {Msg::InstallOverQuestion, nullptr, "Do you want to install <product> over it?"},
    {Msg::CheckingFilesStatus, nullptr, "Checking the installation files..."},
    {Msg::MustUninstallText, nullptr,
     "An earlier version of <product> must be uninstalled before this version can be installed."},
    {Msg::UninstallErrorsRemain, "s",
     "The uninstallation has finished, but some items could not be removed:\r\n\r\n%s"},
    {Msg::FolderPrompt, nullptr, "Choose the folder in which to install <product>:"},
    {Msg::PrerequisiteMissing, "s",
     "<product> needs %s, which is not installed on this computer. Please install it first."},
    {Msg::CorruptInstallerText, "d",
     "This installation program is corrupt.  This is usually caused by a faulty download, but it can also be "
     "caused by a virus on your computer.  The installation cannot proceed.\r\n\r\nDelete the corrupted "
     "installer (to prevent caching), then re-download it.  If the problem persists, check your system for "
     "viruses.\r\n\r\nError code: %d"},
    {Msg::InvalidFolderName, nullptr, "This is not a valid folder name:"},
    {Msg::UninstallCompleteCaption, nullptr, "Uninstall Complete"},
    {Msg::DriveMissing, "c", "Drive %c: does not exist. Please choose another folder."},
    {Msg::DriveRootRefused, nullptr, "Please choose a folder, not the root of a drive."},
    {Msg::ProgramFilesRefused, "s", "Please choose a folder inside %s, not that folder itself."},
    {Msg::LowSpaceQuestion, "scs",
     "Setup needs %s on drive %c:, but only %s is free.\r\n\r\nDo you want to continue anyway?"},
    {Msg::ConfirmCaption, nullptr, "Please Confirm"},
    {Msg::ErrorCaption, nullptr, "Error"},
    {Msg::FolderExistsQuestion, "s", "The folder %s already exists. Do you want to install <product> into it?"},
    {Msg::FolderCreateQuestion, "s", "The folder %s will be created. Do you want to continue?"},
    {Msg::FolderTitle, nullptr, "Installation Folder"},
    {Msg::FolderNotCreated, nullptr, "Setup could not create the folder"},
    {Msg::Reserved26, nullptr, ""},
    {Msg::Reserved27, nullptr, ""},
    {Msg::CancelQuestion, nullptr, "Do you really want to cancel the installation?"},
    {Msg::Reserved29, nullptr, ""},
    {Msg::UninstallCarried30, nullptr, ""},
    {Msg::FileNotWritten, nullptr, "Setup could not write the file"},
    {Msg::ShortcutsStatus, nullptr, "Creating shortcuts..."},
    {Msg::UninstallerShortcutTitle, nullptr, "Uninstall <product>"},
    {Msg::UninstallCompleted, nullptr, "<product> has been removed from your computer."},
    {Msg::SharedFileCaption, nullptr, "Shared File"},
    {Msg::FinishingStatus, nullptr, "Finishing the installation..."},
    {Msg::InstallRestartQuestion, nullptr,
     "Your computer must be restarted to complete the installation of <product>. Do you want to restart now?"},
    {Msg::ShortcutDefaultTitle, "s", "%s"},
    {Msg::InstallingPrompt, nullptr, "Please wait while <product> is being installed."},
    {Msg::OpenLogQuestion, "s",
     "The installation has finished with errors. They are recorded in the log file\r\n%s\r\n\r\nDo you want to "
     "open the log now?"},
    {Msg::OpenLogCaption, nullptr, "Installation Problems"},
    {Msg::CompletionText, nullptr, "<product> has been installed successfully."},
    {Msg::CompletionCaption, nullptr, "Installation Complete"},
    {Msg::LicenseTitle, nullptr, "License Agreement"},
    {Msg::Agree, nullptr, "I Agree"},
    {Msg::Disagree, nullptr, "I Do Not Agree"},
    {Msg::LicensePrompt, nullptr,
     "Please read the following license agreement. You must accept it to install <product>."},
    {Msg::Next, nullptr, "Next"},
    {Msg::Cancel, nullptr, "Cancel"},
    {Msg::ReadmeTitle, nullptr, "Read Me"},
    {Msg::ReadmePrompt, nullptr, "Please read the following information before you continue."},
    {Msg::Browse, nullptr, "Browse..."},
    {Msg::UninstallConfirm, nullptr, "Do you want to remove <product> and all of its components from your computer?"},
    {Msg::InstallingFiles, nullptr, "Installing files..."},
    {Msg::UninstallCaption, nullptr, "Uninstall <product>"},
    {Msg::FontQuestion, "s", "Do you want to remove the font %s?"},
    {Msg::FontCaption, nullptr, "Remove Font"},
    {Msg::DeleteFailed, nullptr, "Could not delete"},
    {Msg::SharedFileQuestion, "s",
     "The shared file\r\n%s\r\nis no longer used by any program. Do you want to delete it?"},
    {Msg::Reserved60, nullptr, ""},
    {Msg::WindowsUnsupported, "s", "<product> cannot be installed on %s."},
    {Msg::VerifyingFilesStatus, nullptr, "Verifying the installation files..."},
    {Msg::ExtraLicense, nullptr, ""},
    {Msg::ExtraReadme, nullptr, ""},
    {Msg::SetupCaption, nullptr, "<product> Setup"},
    {Msg::NetworkFolderRefused, nullptr, "Please choose a folder on a local drive. Network folders cannot be used."},
    {Msg::RemovingFontsStatus, nullptr, "Removing fonts..."},
    {Msg::RemovingFilesStatus, nullptr, "Removing files..."},
    {Msg::RemovingEntriesStatus, nullptr, "Removing shortcuts and registry entries..."},
    {Msg::RemovingAssociationsStatus, nullptr, "Removing file associations..."},
    {Msg::UninstallingPrompt, nullptr, "Please wait while <product> is being removed."},
    {Msg::ReplaceQuestion, nullptr, "Do you want to replace the installed version of <product>?"},
    {Msg::FolderNotWritable, "s", "Setup cannot write to the folder %s. Please choose another folder."},
    {Msg::UninstallRestartQuestion, nullptr,
     "Your computer must be restarted to finish removing <product>. Do you want to restart now?"},
    {Msg::PasswordTitle, nullptr, "Password"},
    {Msg::PasswordPrompt, nullptr, "Please enter the password to install <product>:"},
    {Msg::AdministratorRequired, nullptr,
     "You need administrator rights to install <product>. Please log on as an administrator and run setup "
     "again."},
    {Msg::AdministratorAdvised, nullptr,
     "You do not have administrator rights. <product> may not install correctly without them.\r\n\r\nClick OK "
     "to continue anyway."},
    {Msg::Yes, nullptr, "Yes"},
    {Msg::No, nullptr, "No"},
    {Msg::Needs64Bit, nullptr, "<product> needs a 64-bit version of Windows."},
    {Msg::LanguagePrompt, nullptr, "Please choose the language for the installation:"},
    {Msg::OpenFile1, nullptr, "Open the documentation"},
    {Msg::LaunchProgram, nullptr, "Start <product> now"},
    {Msg::ViewLog, nullptr, "Show the installation log"},
    {Msg::LogShortcutTitle, nullptr, "Installation Log"},
    {Msg::OpenFile2, nullptr, "Show the release notes"},
    {Msg::StartMenuPrompt, nullptr, "Choose the start menu folder for the shortcuts of <product>:"},
    {Msg::StartMenuTitle, nullptr, "Start Menu Folder"},
    {Msg::Install, nullptr, "Install"},
    {Msg::AlreadyRunning, nullptr,
     "Another installation is already running. Please wait until it has finished, then run setup "
                  "again."},
    {Msg::SpaceRequired, nullptr, "Space required:"},
    {Msg::SpaceAvailable, nullptr, "Space available:"},
    {Msg::LanguageTitle, nullptr, "Language"},
    {Msg::Finish, nullptr, "Finish"},
    {Msg::DriveNotFixed, "c", "Drive %c: is read-only or removable. Please choose another folder."},
    {Msg::RestorePointStatus, nullptr, "Creating a system restore point..."},
    {Msg::InstallCancelled, nullptr, "The installation has been cancelled. <product> was not installed."},
    {Msg::CloseRequest, "s",
     "Please close %s before you continue.\r\n\r\nClick Retry when it is closed, or Cancel to stop."},
    {Msg::Retry, nullptr, "Retry"},
    {Msg::UninstallCancelled, nullptr, "The uninstallation has been cancelled."},
    {Msg::WrongPassword, nullptr, "The password is not correct. Please try again."},
    {Msg::GreetingTitle, nullptr, "Welcome"},
    {Msg::Uninstall, nullptr, "Uninstall"},
};

// Each entry stands at its own number, so the table is indexed by it.
constexpr bool EntriesAtTheirNumbers() {
    // Catches a row that is missing, doubled or swapped. If the row for 26 were dropped, the one
    // for 27 would move to index 26 and the comparison would fail. Rows left out at the end are
    // filled with zeros, so their number 0 does not match their index either.
    for (int i = 0; i < kDefaultMessageCount; ++i)
        if (kMessages[i].id != i) return false;
    return true;
}
// Evaluated by the compiler, so a misplaced row stops the build and costs nothing at run time.
// Both lookups below rely on it when they index without searching.
static_assert(EntriesAtTheirNumbers(), "a default message out of its place");

}  // namespace

// Null means that the number is out of range. The text comes back as stored, with marks such as
// <product> still in it, and points to static storage that the caller must not free.
const char* DefaultMessageText(int id) {
    if (id < 0 || id >= kDefaultMessageCount) return nullptr;
    return kMessages[id].text;
}

// Null has two meanings here: a number out of range, or a message that is never formatted. A
// caller that has to tell them apart can ask DefaultMessageText, which returns null only for the
// first.
const char* MessageFormatSignature(int id) {
    if (id < 0 || id >= kDefaultMessageCount) return nullptr;
    return kMessages[id].signature;
}

// Reads a text as a format string and collects its conversion letters in order: "%s on drive %c:,
// but only %s" gives "scs". A text without placeholders gives an empty string, whereas the table
// marks such messages with null, so a comparison has to treat the two as equal.
std::string PlaceholderSignature(std::string_view text) {
    std::string signature;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        // A doubled percent sign is a literal one and takes no argument. Moving to the second sign
        // keeps it from being read as the start of a placeholder: "100%% of %s" gives just "s".
        if (j < text.size() && text[j] == '%') {
            i = j;
            continue;
        }
        // Flags, width and size modifiers, as the installer's formatter reads them.
        while (j < text.size() && (text[j] == '-' || text[j] == '0')) ++j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        // Modifiers are skipped in any mix, which covers "%ld" as well as "%I64d"; both end at the
        // letter d. The size is therefore not part of the signature. A precision is not skipped:
        // in "%.2s" the point itself is taken as the letter, which matches no signature in the
        // table.
        while (j < text.size() && (text[j] == 'l' || text[j] == 'h' || text[j] == 'I' || text[j] == '6' ||
                                   text[j] == '4'))
            ++j;
        // The skipping loops may have run to the end of the text, so the position is tested before
        // it is read. A text that breaks off inside a placeholder adds no letter for it.
        if (j < text.size()) {
            char c = text[j];
            // Spellings that take the same argument are made equal, so a translation may write %i
            // for %d or %X for %x. For example, "%-08lX" passes its flag, zero, width and modifier
            // and is recorded as "x".
            if (c == 'i') c = 'd';
            if (c == 'X') c = 'x';
            signature += c;
        }
        // Leaves the index on the conversion letter; the loop's own increment then moves past it,
        // so the letter is not examined again.
        i = j;
    }
    return signature;
}

// The table of builder/languages/*.toml, generated at build time; it ends with an entry whose name is null.
extern const BuiltInLanguage kBuiltInLanguages[];

// Compares the whole name exactly, including case, and returns the first match. The pointer refers
// to the table itself, so it stays valid for the whole run and is not the caller's to free.
const BuiltInLanguage* FindBuiltInLanguage(std::string_view name) {
    // The table's length is not known here, so the null name is the only thing that stops the
    // walk; it has to be tested before the name is compared.
    for (const BuiltInLanguage* l = kBuiltInLanguages; l->name != nullptr; ++l)
        if (name == l->name) return l;
    // Reached for an unknown name and for a table that holds nothing but its end mark; callers
    // have to check for null.
    return nullptr;
}

// Gives the names in table order, unsorted, as copies that the caller owns. Each of them can be
// passed back to FindBuiltInLanguage and will be found.
std::vector<std::string> BuiltInLanguageNames() {
    std::vector<std::string> names;
    for (const BuiltInLanguage* l = kBuiltInLanguages; l->name != nullptr; ++l) names.emplace_back(l->name);
    return names;
}
