#include "uninstall/self_removal_rules.h"

#include "core/path_rules.h"

String SelfRemovalBatchText(const String& programPath, const String& installDir, const String& uninstallSubdir,
                            const String& batchPath, const Array<String>& foldersAbove,
                            Array<BatchVariable>& environment) {
    auto name = [&environment](const String& path) { return BatchText(path, environment); };
    const String program = name(programPath);
    String text = String::Format(":Repeat\r\ndel \"%s\"\r\nif exist \"%s\" goto Repeat\r\n", program, program);
    text.Append("CHOICE /T 3 /D Y\r\n");
    String level = uninstallSubdir;
    for (int lines = 0; !level.IsEmpty() && lines < kSelfRemovalMaxLevels; ++lines) {
        text.AppendFormat("rd \"%s\"\r\n", name(JoinPath(installDir, level)));
        if (level.LastChar() == '\\') level.DropRight(1);
        const int cut = level.FindLastChar('\\');
        if (cut < 0) break;
        level = level.Left(cut);
    }
    text.AppendFormat("rd \"%s\"\r\n", name(installDir));
    for (const String& folder : foldersAbove) text.AppendFormat("rd \"%s\"\r\n", name(folder));
    text.AppendFormat("del \"%s\"\r\n", name(batchPath));
    return text;
}
