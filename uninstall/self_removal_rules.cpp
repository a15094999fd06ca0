#include "uninstall/self_removal_rules.h"

#include "core/path_rules.h"

String SelfRemovalBatchText(const String& programPath, const String& installDir, const String& uninstallSubdir,
                            const String& batchPath, const Array<String>& foldersAbove) {
    String text = String::Format(":Repeat\r\ndel \"%s\"\r\nif exist \"%s\" goto Repeat\r\n", programPath, programPath);
    text.Append("CHOICE /T 3 /D Y\r\n");
    String level = uninstallSubdir;
    for (int lines = 0; !level.IsEmpty() && lines < kSelfRemovalMaxLevels; ++lines) {
        text.AppendFormat("rd \"%s\"\r\n", JoinPath(installDir, level));
        if (level.LastChar() == '\\') level.DropRight(1);
        const int cut = level.FindLastChar('\\');
        if (cut < 0) break;
        level = level.Left(cut);
    }
    text.AppendFormat("rd \"%s\"\r\n", installDir);
    for (const String& folder : foldersAbove) text.AppendFormat("rd \"%s\"\r\n", folder);
    text.AppendFormat("del \"%s\"\r\n", batchPath);
    return text;
}
