// The text work behind the product's batch files: the variable prologue, the command-line additions, the
// PAUSE lines that an unattended run leaves out, the line ends, the interpreter's command line and the log
// paragraph of the captured output. Writing, running and deleting the files is the Windows side's
// (engine/win/batch.h).
#pragma once

#include "core/containers.h"
#include "core/install_data_format.h"
#include "core/string.h"
#include "services/command_line.h"

// The batch file and the output capture file, both in the installation folder and deleted after each run.
constexpr const char* kBatchFileName = "SETUPBAT.BAT";
constexpr const char* kBatchOutputFileName = "cs_batch.log";
// The environment size switch of the old command interpreter ("/e:10000"); passed to any interpreter.
constexpr int kBatchEnvironmentSize = 10000;

// The values the prologue sets, one SET line each, in this order. A folder that cannot be determined is empty;
// values are inserted unchanged (no quoting: "SET X=C:\Program Files" keeps its blank).
struct BatchPrologueValues {
    String InstallDir;  // the InstallDir and InstallDrive lines are left out when this is empty
    String InstallDrive;  // "C:", or empty for a folder without a drive letter
    String Bits;          // "64" or "32"
    String UninstallDir;
    String SharedDir;
    String InstallerFilepath;
    String InstallerDir;
    String InstallerFilename;
    String InstallerDrive;  // letter and colon
    String SystemDir;
    String DeviceDir;
    String MediaDir;
    String FavoritesDir;
    String FavoritesAllDir;
    String FontDir;
    String DesktopDir;
    String DesktopAllDir;
    String DocumentDir;
    String DocumentAllDir;
    String ProductName;
    String ProgramsDir;
    String StartMenuDir;
    String StartMenuAllDir;
    String SMProgramsDir;
    String SMProgramsAllDir;
    String StartupDir;
    String StartupAllDir;
    String BootDrive;  // letter and colon
    String CommonDir;
    String Inetpub;
    String AppDataDir;
    String AppDataAllDir;
    String Version;
    String OldVersion;  // the version found installed, else empty
};

// The interpreter reads a batch file in the console's code page, so a text in the "|" form (a path with a
// character the code page lacks) cannot be written into one. It reaches the interpreter through the
// environment instead, which the interpreter inherits as UTF-16, and the batch names the variable.
struct BatchVariable {
    String name;
    String value;  // in the "|" form
};
// The text as a batch file names it: a plain text as it is, a "|" text as "%BrackwaterTextN%" (N counts from
// 1) with a new variable in `environment` that holds it.
String BatchText(const String& text, Array<BatchVariable>& environment);

// "@echo off" and the SET lines, each ended by CR LF. A value in the "|" form gets no SET line: it goes into
// `environment` under its own name.
String BuildBatchPrologue(const BatchPrologueValues& values, Array<BatchVariable>& environment);

// A script with a command-line addition (/b1, /b2, /b3) appended: the script first gets a final CR LF when it
// lacks one. An empty addition leaves the script unchanged.
String AppendBatchAddition(const String& script, const String& addition);

// A line that, after trimming blanks (spaces and TABs), removing one leading "@" and trimming again, is the
// word PAUSE in any letter case.
bool IsPauseLine(const String& line);
// The script without its PAUSE lines (each removed with its line end); every other byte stays as it was.
String RemovePauseLines(const String& script);

// The whole batch file: the prologue, then the script (without its PAUSE lines when removePause), every line
// end (a lone LF, a lone CR, an LF CR pair) made CR LF, and a final CR LF added when missing.
String BuildBatchText(const String& prologue, const String& script, bool removePause);

// The interpreter's command line: "\"interpreter\" /e:10000 /c target", where the target is the batch file's
// short path, followed by " > " and the capture file's short path when output is captured (outputPath not
// empty). An empty interpreter means "cmd.exe". When a piece is in the "|" form (a short path of a volume
// without 8.3 names keeps a long name the code page lacks), the whole line is, in UTF-8.
String BatchCommandLine(const String& interpreter, const String& batchPath, const String& outputPath);

// The log paragraph for captured output: "\r\nRunning <name>...\r\n", the output trimmed of blanks, CR, LF and
// TABs at both ends with one CR LF after it, then CR LF. Empty when nothing remains of the output.
String BatchOutputParagraph(const String& name, const String& output);

// The installation moments at which a batch runs.
enum class InstallBatch : int {
    PreInstall,   // after the folder preparation, before the archive is read; addition /b1
    Upgrade,      // right after the pre-installation batch, on an upgrade
    Reinstall,    // after the upgrade batch, on a reinstallation
    PostInstall,  // after Uninstall.DAT is written; addition /b2
    InstallExit,  // after the final report and the restart question; addition /b3
};

// What one installation batch runs: its script with the command-line addition, whether it runs hidden, the
// name its output is logged under (empty: not captured), its own name (for its exit code in the log), and
// whether an exit code other than 0 fails the installation. Only the first four batches can be logged, each
// under its install option ("Pre-Installation Batch" with LogPreInstallBatch ...), and only those can be
// required to succeed (PreInstallBatchMustSucceed ...): the exit batch runs after the report.
struct InstallBatchPlan {
    String script;
    bool hidden = false;
    String logName;
    String name;
    bool mustSucceed = false;
};
InstallBatchPlan PlanInstallBatch(InstallBatch batch, const InstallationData& data, const CommandLine& commandLine);

// The log line of a batch that ran: "Pre-Installation Batch exit code: 3" and CR LF. The code is shown as the
// command interpreter's ERRORLEVEL, signed ("exit /b -1" is -1).
String BatchExitLine(const String& name, uint32_t exitCode);
// The failure summary's paragraph for a batch that must succeed and did not: it ended with another exit code
// than 0, or it could not be started (`started` false).
String BatchFailureParagraph(const String& name, bool started, uint32_t exitCode);

// Whether the reinstall batch runs: on a reinstallation, when the versions are equal or the product does not
// restrict it to the same version (ReinstallBatchSameVersionOnly).
bool ShouldRunReinstallBatch(bool reinstallation, bool sameVersion, const InstallationData& data);
