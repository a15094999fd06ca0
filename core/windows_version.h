// Which Windows this is: the version record, the family bits that the installation data's system mask uses,
// the display name, and the yes/no questions the program asks of the version.
//
// Everything here works on a record, so every rule can be tested with made-up records; the Windows layer fills
// the one real record (GetVersionEx, GetProductInfo, GetNativeSystemInfo, GetSystemMetrics).
#pragma once

#include <cstdint>

#include "core/string.h"

// Platform identifiers of the version query.
constexpr uint32_t PlatformWin32s = 0;
constexpr uint32_t PlatformWindows = 1;  // 95, 98, ME
constexpr uint32_t PlatformNt = 2;

// Product types.
constexpr uint8_t ProductWorkstation = 1;
constexpr uint8_t ProductDomainController = 2;
constexpr uint8_t ProductServer = 3;

// Suite-mask bits.
constexpr uint16_t SuiteEnterprise = 0x2;
constexpr uint16_t SuiteEmbedded = 0x40;
constexpr uint16_t SuiteDatacenter = 0x80;
constexpr uint16_t SuitePersonal = 0x200;  // Home editions
constexpr uint16_t SuiteBlade = 0x400;     // Web editions
constexpr uint16_t SuiteStorageServer = 0x2000;
constexpr uint16_t SuiteComputeServer = 0x4000;

struct WindowsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t platform = 0;
    String servicePack;  // at most 128 characters, e.g. "Service Pack 1"
    uint16_t servicePackMajor = 0;
    uint16_t servicePackMinor = 0;
    uint16_t suiteMask = 0;
    uint8_t productType = 0;   // ProductWorkstation, ...
    uint32_t productKind = 0;  // GetProductInfo (Vista and later); 0 when unavailable
    bool is64Bit = false;      // the native processor architecture is IA64 (6) or AMD64 (9)
    // System metrics: SM_MEDIACENTER (87), SM_STARTER (88), SM_TABLETPC (86), SM_SERVERR2 (89).
    bool mediaCenter = false;
    bool starter = false;
    bool tabletPc = false;
    bool serverR2 = false;

    bool IsWorkstation() const { return productType == ProductWorkstation; }
};

// The processor architectures that make a 64-bit system.
inline bool IsSixtyFourBitArchitecture(uint16_t architecture) {
    return architecture == 6 || architecture == 9;
}

// Family bits: one bit per family of systems.
constexpr uint32_t FamilyOther = 0x1;
constexpr uint32_t FamilyWin32s = 0x2;
constexpr uint32_t FamilyWindows95 = 0x4;
constexpr uint32_t FamilyWindows98 = 0x8;
constexpr uint32_t FamilyWindowsMe = 0x10;
constexpr uint32_t FamilyNt3 = 0x20;
constexpr uint32_t FamilyNt4 = 0x40;
constexpr uint32_t FamilyWindows2000 = 0x80;
constexpr uint32_t FamilyWindowsXp = 0x100;       // also XP x64 (NT 5.2 workstation)
constexpr uint32_t FamilyServer2003 = 0x200;
constexpr uint32_t FamilyVista = 0x400;
constexpr uint32_t FamilyServer2008 = 0x800;      // also Server 2008 R2
constexpr uint32_t FamilyWindows7 = 0x1000;
constexpr uint32_t FamilyWindows8 = 0x2000;       // 8 and 8.1
constexpr uint32_t FamilyServer2012 = 0x4000;     // 2012 and 2012 R2
constexpr uint32_t FamilyWindows10 = 0x8000;      // NT 6.4 and NT 10
uint32_t WindowsFamilyBit(const WindowsVersion& v);

// Windows name flags.
constexpr int WindowsNameNoServicePack = 0x1;
constexpr int WindowsNameNoEdition = 0x2;  // no suite, product kind or " x64"
// "Windows 7 Ultimate x64 Service Pack 1" (flags 0), "Windows 7" (flags 3).
String WindowsName(const WindowsVersion& v, int flags = 0);
// The edition suffix of a GetProductInfo product kind (" Ultimate", " Home Premium" ...); "" when unknown.
const char* ProductKindSuffix(uint32_t kind);

// "64" on a 64-bit system, else "32".
inline const char* BitsText(const WindowsVersion& v) {
    return v.is64Bit ? "64" : "32";
}

// ---- Predicates ----
bool IsNt(const WindowsVersion& v);
bool IsWindows2000OrLater(const WindowsVersion& v);  // NT, major above 4
bool IsVistaOrLater(const WindowsVersion& v);        // NT, major above 5
bool IsWindows7(const WindowsVersion& v);            // NT 6.1 workstation
bool IsWindows9x(const WindowsVersion& v);           // 95, 98, ME
bool IsWindows95Or98(const WindowsVersion& v);
// Server 2003 class or later: NT 6 and above, NT 5.3 and above, or NT 5.2 on a server (not XP x64).
bool IsServer2003ClassOrLater(const WindowsVersion& v);
