/*
 * Interprets a WindowsVersion record without calling the system: it builds a display name, maps
 * the version to a family bit and answers version questions. WindowsName starts with "Windows ",
 * adds the product by platform (AppendNtName handles the NT line), then the edition, " x64" and
 * the service pack. Product type matters throughout, since workstation and server releases share
 * version numbers. The names and the family bits come from separate version switches, so a new
 * release has to be added to both.
 */
#include "core/windows_version.h"

namespace {

struct KindSuffix {
    uint32_t kind;
    const char* suffix;
};

// Keyed by the product kind that GetProductInfo reports. Each suffix brings its own leading space
// because it is appended straight to the name. Kinds without a row, 0 among them, add nothing.
const KindSuffix kKindSuffixes[] = {
    {1, " Ultimate"},
    {2, " Home Basic"},
    {3, " Home Premium"},
    {4, " Enterprise"},
    {5, " Home Basic N"},
    {6, " Business"},
    {7, " Server Standard"},
    {8, " Datacenter"},
    {9, " Small Business Server"},
    {10, " Enterprise"},
    {11, " Starter"},
    {12, " Datacenter (core)"},
    {13, " Server Standard (core)"},
    {14, " Enterprise (core)"},
    {15, " Enterprise for Itanium"},
    {16, " Business N"},
    {17, " Web Server"},
    {18, " Cluster Server"},
    {20, " Storage Server Express"},
    {21, " Storage Server Standard"},
    {22, " Storage Server Workgroup"},
    {23, " Storage Server Enterprise"},
    {24, " for Windows Essential Server Solutions"},
    {25, " Small Business Server Premium"},
    {26, " Home Premium N"},
    {27, " Enterprise N"},
    {28, " Ultimate N"},
    {29, " Web Server (core)"},
    {30, " Essential Business Server Management Server"},
    {31, " Essential Business Server Security Server"},
    {32, " Essential Business Server Messaging Server"},
    {33, " Server Foundation"},
    {35, " for Windows Essential Server Solutions (without Hyper-V)"},
    {36, " Server Standard (without Hyper-V)"},
    {37, " Server Datacenter (without Hyper-V)"},
    {38, " Server Enterprise (without Hyper-V)"},
    {39, " Server Datacenter (without Hyper-V) (core)"},
    {40, " Server Standard (without Hyper-V) (core)"},
    {41, " Server Enterprise (without Hyper-V) (core)"},
    {42, " Hyper-V Server"},
    {43, " Storage Server Express (core)"},
    {44, " Storage Server Standard (core)"},
    {45, " Storage Server Workgroup (core)"},
    {46, " Storage Server Enterprise (core)"},
    {47, " Starter N"},
    {48, " Professional"},
    {49, " Professional N"},
    {56, " MultiPoint Server"},
    {57, " MultiPoint Server (core)"},
    {63, " Small Business Server Premium (core)"},
    {64, " Cluster Server (without Hyper-V)"},
};

void AppendIf(String& name, bool condition, const char* text) {
    if (condition) name.Append(text);
}

// Adds the product name right after "Windows ", so the first piece has no leading space. Without
// `detail`, edition words are left out, but "R2" stays because it belongs to the product name.
void AppendNtName(String& name, const WindowsVersion& v, bool detail) {
    uint16_t suite = v.suiteMask;
    bool workstation = v.IsWorkstation();
    if (v.major == 5) {
        switch (v.minor) {
        case 0:
            name.Append("2000");
            if (!detail) return;
            // Exactly one edition is chosen, and the Enterprise bit wins if Datacenter is set too.
            // The XP and Server 2003 branches differ: their suffixes can add up.
            if (workstation) name.Append(" Professional");
            else if (suite & SuiteEnterprise) name.Append(" Advanced Server");
            else if (suite & SuiteDatacenter) name.Append(" Datacenter Server");
            else name.Append(" Server");
            return;
        case 1:
            name.Append("XP");
            if (!detail) return;
            name.Append(suite & SuitePersonal ? " Home" : " Professional");
            AppendIf(name, suite & SuiteEmbedded, " Embedded");
            AppendIf(name, v.mediaCenter, " Media Center");
            AppendIf(name, v.starter, " Starter");
            AppendIf(name, v.tabletPc, " Tablet PC");
            return;
        case 2:
            // Version 5.2 is shared by Server 2003 and the 64-bit XP. The " x64" is not added here
            // but by WindowsName, giving "Windows XP Professional x64".
            if (workstation && v.is64Bit) {
                name.Append(detail ? "XP Professional" : "XP");
                return;
            }
            name.Append(suite & SuiteStorageServer ? "Storage Server 2003" : "Server 2003");
            AppendIf(name, v.serverR2, " R2");
            if (!detail) return;
            AppendIf(name, suite & SuiteEnterprise, " Enterprise");
            AppendIf(name, suite & SuiteDatacenter, " Datacenter");
            AppendIf(name, suite & SuiteBlade, " Web");
            AppendIf(name, suite & SuiteComputeServer, " Compute Cluster");
            return;
        default:
            name.AppendFormat("NT 5.%u", v.minor);
            return;
        }
    }
    if (v.major == 6) {
        // Marks the 6.0 and 6.1 servers, the two whose edition may be taken from the suite bits
        // below.
        bool server2008 = false;
        switch (v.minor) {
        case 0:
            if (workstation) {
                name.Append("Vista");
                // Used only when no product kind is known; otherwise the suffix table names the
                // edition and "Home" would appear twice.
                AppendIf(name, detail && v.productKind == 0 && (suite & SuitePersonal), " Home");
            } else {
                name.Append("Server 2008");
                server2008 = true;
            }
            break;
        case 1:
            if (workstation) {
                name.Append("7");
            } else {
                name.Append("Server 2008 R2");
                server2008 = true;
            }
            break;
        case 2:
            name.Append(workstation ? "8" : "Server 2012");
            break;
        case 3:
            name.Append(workstation ? "8.1" : "Server 2012 R2");
            break;
        case 4:
            name.Append("10 alpha");
            break;
        default:
            name.AppendFormat("NT 6.%u", v.minor);
            break;
        }
        // Without a product kind, the suite bits still tell these two editions apart.
        if (server2008 && detail && v.productKind == 0) {
            AppendIf(name, suite & SuiteDatacenter, " Datacenter");
            AppendIf(name, suite & SuiteEnterprise, " Enterprise");
        }
        return;
    }
    if (v.major == 10) {
        name.Append("10");
        return;
    }
    name.AppendFormat("NT %u.%u", v.major, v.minor);
}

}  // namespace

// Reduces a version to one family constant. The platform is tested first because the numbers
// overlap: 4.0 is Windows 95 on one platform and NT 4 on another.
uint32_t WindowsFamilyBit(const WindowsVersion& v) {
    if (v.platform == PlatformWin32s) return FamilyWin32s;
    if (v.platform == PlatformWindows) {
        if (v.major != 4) return FamilyOther;
        // The minor numbers are 0 for 95, 10 for 98 and 90 for ME; values in between count as the
        // lower release.
        if (v.minor < 10) return FamilyWindows95;
        if (v.minor < 90) return FamilyWindows98;
        return FamilyWindowsMe;
    }
    if (v.platform != PlatformNt) return FamilyOther;
    bool workstation = v.IsWorkstation();
    switch (v.major) {
    case 0:
    case 1:
    case 2:
    case 3:
        return FamilyNt3;
    case 4:
        return FamilyNt4;
    case 5:
        if (v.minor == 0) return FamilyWindows2000;
        if (v.minor == 1) return FamilyWindowsXp;
        // A 5.2 workstation is the 64-bit XP, so it joins the XP family, in line with its name.
        if (v.minor == 2) return workstation ? FamilyWindowsXp : FamilyServer2003;
        return FamilyOther;
    case 6:
        if (v.minor == 0) return workstation ? FamilyVista : FamilyServer2008;
        // Server 2008 R2 shares the bit of Server 2008. In the same way 6.2 and 6.3 share one
        // below, so 8 and 8.1 cannot be told apart by family.
        if (v.minor == 1) return workstation ? FamilyWindows7 : FamilyServer2008;
        if (v.minor == 2 || v.minor == 3) return workstation ? FamilyWindows8 : FamilyServer2012;
        // Version 6.4 counts as Windows 10, matching the "10 alpha" of the names.
        if (v.minor == 4) return FamilyWindows10;
        return FamilyOther;
    case 10:
        return FamilyWindows10;
    default:
        return FamilyOther;
    }
}

// Returns a string literal or "", never null, so the result can be appended unchecked and need not
// be freed.
const char* ProductKindSuffix(uint32_t kind) {
    for (const KindSuffix& k : kKindSuffixes)
        if (k.kind == kind) return k.suffix;
    return "";
}

// For 6.1 on a 64-bit workstation with kind 1 and "Service Pack 1", the pieces are "Windows ",
// "7", " Ultimate", " x64", a space and the service pack: "Windows 7 Ultimate x64 Service Pack 1".
// An unrecognised platform adds no product name.
String WindowsName(const WindowsVersion& v, int flags) {
    bool detail = !(flags & WindowsNameNoEdition);
    String name("Windows ");
    if (v.platform == PlatformWin32s) {
        name.AppendFormat("%u.%u", v.major, v.minor);
    } else if (v.platform == PlatformWindows) {
        if (v.major != 4) {
            name.AppendFormat("9x %u.%u", v.major, v.minor);
        } else if (v.minor < 10) {
            name.Append("95");
            AppendIf(name, detail && v.build == 1111, " OSR2");
        } else if (v.minor < 90) {
            name.Append("98");
            AppendIf(name, detail && v.build == 2222, " SE");
        } else {
            name.Append("ME");
        }
    } else if (v.platform == PlatformNt) {
        AppendNtName(name, v, detail);
    }
    // The limit matches ReadWindowsVersion, which asks for a product kind only above major version
    // 5.
    if (detail && v.major > 5) name.Append(ProductKindSuffix(v.productKind));
    if (detail && v.is64Bit) name.Append(" x64");
    if (!(flags & WindowsNameNoServicePack)) {
        // Some service-pack texts may bring their own leading space. One added before an empty
        // text is removed by the trim below.
        if (v.servicePack.FirstChar() != ' ') name.Append(' ');
        name.Append(v.servicePack);
    }
    name.TrimRight(" \r\n\t");
    return name;
}

bool IsNt(const WindowsVersion& v) {
    return v.platform == PlatformNt;
}

bool IsWindows2000OrLater(const WindowsVersion& v) {
    return IsNt(v) && v.major > 4;
}

// Servers count as well: Server 2008 is also version 6.0.
bool IsVistaOrLater(const WindowsVersion& v) {
    return IsNt(v) && v.major > 5;
}

bool IsWindows7(const WindowsVersion& v) {
    return IsNt(v) && v.major == 6 && v.minor == 1 && v.IsWorkstation();
}

bool IsWindows9x(const WindowsVersion& v) {
    return v.platform == PlatformWindows && v.major == 4;
}

// The minor number must match exactly, which keeps out ME with its 90.
bool IsWindows95Or98(const WindowsVersion& v) {
    return IsWindows9x(v) && (v.minor == 0 || v.minor == 10);
}

// Despite the server in its name, workstations from 6.0 on pass, so Vista gives true. At 5.2 the
// product type decides: Server 2003 passes, the 64-bit XP does not.
bool IsServer2003ClassOrLater(const WindowsVersion& v) {
    if (!IsNt(v)) return false;
    if (v.major >= 6) return true;
    if (v.major != 5) return false;
    return v.minor >= 3 || (v.minor == 2 && !v.IsWorkstation());
}
