#include "builder/default_messages.h"

namespace {

struct DefaultMessage {
    int id;
    const char* signature;  // null: never formatted
    const char* text;
};

// "<product>", "<description>" and "<os>" are replaced by the installer in every text.
const DefaultMessage kMessages[kDefaultMessageCount] = {
    {0, nullptr, "<product> Setup"},
    {1, nullptr,
     "Welcome to the setup of <product>.\r\n\r\nSetup will install <product> on your computer. Please close "
     "other programs before you continue."},
    {2, nullptr, "Earlier Installation Found"},
    {3, nullptr, "<product> is already installed in this folder:"},
    {4, nullptr, "This version of <product> is already installed in this folder:"},
    {5, nullptr, "An older version of <product> is installed in this folder:"},
    {6, nullptr, "A newer version of <product> is installed in this folder:"},
    {7, nullptr, "Do you want to install <product> over it?"},
    {8, nullptr, "Checking the installation files..."},
    {9, nullptr, "An earlier version of <product> must be uninstalled before this version can be installed."},
    {10, "s", "The uninstallation has finished, but some items could not be removed:\r\n\r\n%s"},
    {11, nullptr, "Choose the folder in which to install <product>:"},
    {12, "s", "<product> needs %s, which is not installed on this computer. Please install it first."},
    {13, "d",
     "This installation program is corrupt.  This is usually caused by a faulty download, but it can also be "
     "caused by a virus on your computer.  The installation cannot proceed.\r\n\r\nDelete the corrupted "
     "installer (to prevent caching), then re-download it.  If the problem persists, check your system for "
     "viruses.\r\n\r\nError code: %d"},
    {14, nullptr, "This is not a valid folder name:"},
    {15, nullptr, "Uninstall Complete"},
    {16, "c", "Drive %c: does not exist. Please choose another folder."},
    {17, nullptr, "Please choose a folder, not the root of a drive."},
    {18, "s", "Please choose a folder inside %s, not that folder itself."},
    {19, "scs", "Setup needs %s on drive %c:, but only %s is free.\r\n\r\nDo you want to continue anyway?"},
    {20, nullptr, "Please Confirm"},
    {21, nullptr, "Error"},
    {22, "s", "The folder %s already exists. Do you want to install <product> into it?"},
    {23, "s", "The folder %s will be created. Do you want to continue?"},
    {24, nullptr, "Installation Folder"},
    {25, nullptr, "Setup could not create the folder"},
    {26, nullptr, ""},
    {27, nullptr, ""},
    {28, nullptr, "Do you really want to cancel the installation?"},
    {29, nullptr, ""},
    {30, nullptr, ""},
    {31, nullptr, "Setup could not write the file"},
    {32, nullptr, "Creating shortcuts..."},
    {33, nullptr, "Uninstall <product>"},
    {34, nullptr, "<product> has been removed from your computer."},
    {35, nullptr, "Shared File"},
    {36, nullptr, "Finishing the installation..."},
    {37, nullptr,
     "Your computer must be restarted to complete the installation of <product>. Do you want to restart now?"},
    {38, "s", "%s"},
    {39, nullptr, "Please wait while <product> is being installed."},
    {40, "s",
     "The installation has finished with errors. They are recorded in the log file\r\n%s\r\n\r\nDo you want to "
     "open the log now?"},
    {41, nullptr, "Installation Problems"},
    {42, nullptr, "<product> has been installed successfully."},
    {43, nullptr, "Installation Complete"},
    {44, nullptr, "License Agreement"},
    {45, nullptr, "I Agree"},
    {46, nullptr, "I Do Not Agree"},
    {47, nullptr, "Please read the following license agreement. You must accept it to install <product>."},
    {48, nullptr, "Next"},
    {49, nullptr, "Cancel"},
    {50, nullptr, "Read Me"},
    {51, nullptr, "Please read the following information before you continue."},
    {52, nullptr, "Browse..."},
    {53, nullptr, "Do you want to remove <product> and all of its components from your computer?"},
    {54, nullptr, "Installing files..."},
    {55, nullptr, "Uninstall <product>"},
    {56, "s", "Do you want to remove the font %s?"},
    {57, nullptr, "Remove Font"},
    {58, nullptr, "Could not delete"},
    {59, "s", "The shared file\r\n%s\r\nis no longer used by any program. Do you want to delete it?"},
    {60, nullptr, ""},
    {61, "s", "<product> cannot be installed on %s."},
    {62, nullptr, "Verifying the installation files..."},
    {63, nullptr, ""},
    {64, nullptr, ""},
    {65, nullptr, "<product> Setup"},
    {66, nullptr, "Please choose a folder on a local drive. Network folders cannot be used."},
    {67, nullptr, "Removing fonts..."},
    {68, nullptr, "Removing files..."},
    {69, nullptr, "Removing shortcuts and registry entries..."},
    {70, nullptr, "Removing file associations..."},
    {71, nullptr, "Please wait while <product> is being removed."},
    {72, nullptr, "Do you want to replace the installed version of <product>?"},
    {73, "s", "Setup cannot write to the folder %s. Please choose another folder."},
    {74, nullptr, "Your computer must be restarted to finish removing <product>. Do you want to restart now?"},
    {75, nullptr, "Password"},
    {76, nullptr, "Please enter the password to install <product>:"},
    {77, nullptr,
     "You need administrator rights to install <product>. Please log on as an administrator and run setup "
     "again."},
    {78, nullptr,
     "You do not have administrator rights. <product> may not install correctly without them.\r\n\r\nClick OK "
     "to continue anyway."},
    {79, nullptr, "Yes"},
    {80, nullptr, "No"},
    {81, nullptr, "<product> needs a 64-bit version of Windows."},
    {82, nullptr, "Please choose the language for the installation:"},
    {83, nullptr, "Open the documentation"},
    {84, nullptr, "Start <product> now"},
    {85, nullptr, "Show the installation log"},
    {86, nullptr, "Installation Log"},
    {87, nullptr, "Show the release notes"},
    {88, nullptr, "Choose the start menu folder for the shortcuts of <product>:"},
    {89, nullptr, "Start Menu Folder"},
    {90, nullptr, "Install"},
    {91, nullptr, "Another installation is already running. Please wait until it has finished, then run setup "
                  "again."},
    {92, nullptr, "Space required:"},
    {93, nullptr, "Space available:"},
    {94, nullptr, "Language"},
    {95, nullptr, "Finish"},
    {96, "c", "Drive %c: is read-only or removable. Please choose another folder."},
    {97, nullptr, "Creating a system restore point..."},
    {98, nullptr, "The installation has been cancelled. <product> was not installed."},
    {99, "s", "Please close %s before you continue.\r\n\r\nClick Retry when it is closed, or Cancel to stop."},
    {100, nullptr, "Retry"},
    {101, nullptr, "The uninstallation has been cancelled."},
    {102, nullptr, "The password is not correct. Please try again."},
    {103, nullptr, "Welcome"},
    {104, nullptr, "Uninstall"},
};

}  // namespace

const char* DefaultMessageText(int id) {
    if (id < 0 || id >= kDefaultMessageCount) return nullptr;
    return kMessages[id].text;
}

const char* MessageFormatSignature(int id) {
    if (id < 0 || id >= kDefaultMessageCount) return nullptr;
    return kMessages[id].signature;
}

std::string PlaceholderSignature(std::string_view text) {
    std::string signature;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        if (j < text.size() && text[j] == '%') {
            i = j;
            continue;
        }
        // Flags, width and size modifiers, as the installer's formatter reads them.
        while (j < text.size() && (text[j] == '-' || text[j] == '0')) ++j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        while (j < text.size() && (text[j] == 'l' || text[j] == 'h' || text[j] == 'I' || text[j] == '6' ||
                                   text[j] == '4'))
            ++j;
        if (j < text.size()) {
            char c = text[j];
            if (c == 'i') c = 'd';
            if (c == 'X') c = 'x';
            signature += c;
        }
        i = j;
    }
    return signature;
}

// The table of builder/languages/*.toml, generated at build time; it ends with an entry whose name is null.
extern const BuiltInLanguage kBuiltInLanguages[];

const BuiltInLanguage* FindBuiltInLanguage(std::string_view name) {
    for (const BuiltInLanguage* l = kBuiltInLanguages; l->name != nullptr; ++l)
        if (name == l->name) return l;
    return nullptr;
}

std::vector<std::string> BuiltInLanguageNames() {
    std::vector<std::string> names;
    for (const BuiltInLanguage* l = kBuiltInLanguages; l->name != nullptr; ++l) names.emplace_back(l->name);
    return names;
}
