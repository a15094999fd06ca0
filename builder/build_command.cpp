/*
 * Turns a project and a stub executable into a finished installer. The stub is held in memory,
 * given the product's resources, and then streamed with the payload through a sink into a
 * temporary file, which replaces the output only as the last step. The order matters: the
 * resources must be in the stub before the payload is written behind it, and signing comes after
 * the file is closed. Failures on the way are reported as text in the outcome, whose success mark
 * is set just before the normal return.
 */
#include "builder/build_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "builder/platform.h"
#include "builder/resources.h"
#include "builder/signing.h"
#include "builder/text_encoding.h"

namespace fs = std::filesystem;

namespace {

// The installer file being written: appended to, and its headers written again at the end.
class FileSink : public PayloadSink {
public:
    // Keeps a reference, not the stream itself, so the stream must outlive the sink; the caller
    // still opens and closes it.
    explicit FileSink(std::ofstream& file) : file_(file) {}
    bool Append(const uint8_t* bytes, size_t length) override {
        file_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
        return Check();
    }
    // Overwrites bytes already written, then seeks back to the end; without that second seek the
    // next Append would write over the middle of the file.
    bool Rewrite(uint64_t offset, const uint8_t* bytes, size_t length) override {
        file_.seekp(static_cast<std::streamoff>(offset));
        file_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
        file_.seekp(0, std::ios::end);
        return Check();
    }
    // Lets RunBuild tell a failed write from other payload errors, since only a failed write
    // deserves the system's reason.
    bool Failed() const { return failed_; }

private:
    // The failure is sticky: once the stream has gone bad, this and later calls return false.
    bool Check() {
        if (!file_) failed_ = true;
        return !failed_;
    }
    std::ofstream& file_;
    bool failed_ = false;
};

}  // namespace

// Looks beside the running program, not in the current directory, so a build finds its stub
// wherever it is started.
std::string DefaultStubPath(bool x64) {
    fs::path folder = ExecutableFolder();
    return (folder / (x64 ? "brackwater-stub64.exe" : "brackwater-stub.exe")).string();
}

namespace {

// A view, not a copy: the string must stay alive and unchanged while the span is used.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Converts in two steps, installer text to UTF-8 and then to UTF-16, the form the version texts
// are stored in. The length is passed explicitly, so the text is not cut at a zero byte.
std::u16string Wide(const String& text) {
    return pe::ToUtf16(InstallerTextToUtf8(std::string_view(text.Text(), static_cast<size_t>(text.Length()))));
}

}  // namespace

// The installer's own resources: the product's identity in its version information ("Setup for" the product
// as its description), and the icon, the pages' pictures and the execution level that the project names.
bool ApplyInstallerResources(const Project& project, std::vector<uint8_t>& stub, std::string* error) {
    pe::ResourceTree tree;
    if (!pe::ReadResources(stub, &tree, error)) return false;
    const InstallerResources& r = project.resources;
    // Asked means different from a default-constructed value, so a project that names the default
    // level counts as not asking.
    const bool levelAsked = r.executionLevel != InstallerResources().executionLevel;
    // A stub without resources (one made for a test) stays as it is unless the project asks for some.
    if (tree.empty()) {
        if (r.icon.empty() && r.sidePicture.empty() && r.headerPicture.empty() && !levelAsked) return true;
        *error = "the stub has no resources to replace";
        // Failing here keeps a requested icon, picture or level from being dropped silently; the
        // version texts alone do not cause this error.
        return false;
    }
    pe::VersionTexts version;
    version.productName = Wide(project.data.ProductName);
    version.productVersion = Wide(project.data.ProductVersion);
    version.publisher = Wide(project.data.Publisher);
    version.description = u"Setup for " + version.productName;
    pe::SetVersion(tree, version);
    if (!r.icon.empty() && !pe::SetIcon(tree, Bytes(r.icon), error)) return false;
    if (!r.sidePicture.empty() && !pe::SetBitmap(tree, 2, Bytes(r.sidePicture), error)) return false;
    if (!r.headerPicture.empty() && !pe::SetBitmap(tree, 3, Bytes(r.headerPicture), error)) return false;
    // A manifest that is present gets the project's level even when that is the default. Without a
    // manifest, the step runs only for a level that was asked for.
    if (tree.count(pe::ResourceName{pe::kResourceManifest, {}}) != 0 || levelAsked)
        if (!pe::SetExecutionLevel(tree, r.executionLevel, error)) return false;
    // The changes above were made in the tree; this call carries them into the stub's bytes, so it
    // has to come last.
    return pe::ReplaceResources(stub, tree, error);
}

// Changes the project as well as reading it: each file entry loses its data pointer and length. On
// failure the input may be partly filled and should not be used.
bool MakePayloadInput(Project& project, PayloadInput& input, std::string& error) {
    String stream;
    InstallDataWriteResult written = WriteInstallationData(project.data, stream);
    if (written.code != 0) {
        error = std::string("the installation data cannot be written: ") + InstallDataProblemText(written.code) +
                " (field " + std::to_string(written.field) + ", " + InstallDataFieldName(written.field) + ")";
        return false;
    }
    input.installationData.assign(stream.Bytes(), stream.Bytes() + stream.Length());
    input.files.clear();
    input.files.reserve(project.files.size());
    for (ProjectFile& f : project.files) {
        // The entry up to its data: written without data, less the data checksum at its end.
        f.entry.data = nullptr;
        // The zero serves only this serialization; the real length travels separately, taken from
        // the file's size below.
        f.entry.dataLength = 0;
        String bytes;
        if (int code = WriteFileEntry(f.entry, bytes)) {
            error = "the file entry for \"" + f.source + "\" cannot be written (" +
                    (code == kFileEntryTextWithZeroByte ? std::string("a text holds a zero byte")
                                                        : "code " + std::to_string(code)) +
                    ")";
            return false;
        }
        PayloadInput::FileEntry entry;
        // The last four bytes are the checksum, so an entry serialized to 60 bytes is kept as 56.
        entry.bytes.assign(bytes.Bytes(), bytes.Bytes() + bytes.Length() - 4);
        entry.path = f.source;
        entry.dataLength = static_cast<int32_t>(f.size);
        input.files.push_back(std::move(entry));
    }
    input.compressedArchive = project.data.Has(ProductFlag::CompressedArchive);
    input.archiveInFile = project.data.ArchiveInFile != 0;
    return true;
}

BuildOutcome RunBuild(const BuildOptions& options) {
    BuildOutcome out;
    std::string stubPath = options.stub.empty() ? DefaultStubPath(options.x64) : options.stub;
    std::ifstream stubFile(fs::path(stubPath), std::ios::binary);
    if (!stubFile) {
        out.errors.push_back("cannot read the stub \"" + stubPath + "\"" +
                             (options.stub.empty() ? " (name another with --stub PATH)" : ""));
        return out;
    }
    std::vector<uint8_t> stub((std::istreambuf_iterator<char>(stubFile)), std::istreambuf_iterator<char>());
    std::error_code same;
    // The error code overload returns false instead of throwing when the output does not exist
    // yet, which is the normal first build. Comparing the files rather than the path texts also
    // catches two spellings of one path.
    if (fs::equivalent(fs::path(stubPath), fs::path(options.output), same)) {
        out.errors.push_back(options.output + ": the output is the stub \"" + stubPath + "\" itself");
        return out;
    }

    ProjectSettings settings;
    settings.sourceDateEpoch = options.sourceDateEpoch;
    settings.outputPath = options.output;
    // The uninstaller's default time follows the stub's file; if that time cannot be read, the
    // setting keeps its own default.
    if (auto stamp = FileModificationTimestamp(stubPath)) settings.defaultUninstallerTime = *stamp;
    Project project;
    std::vector<std::string> errors;
    bool loaded = LoadProject(options.project, settings, project, errors);
    // Copied before the result is looked at, so that a project that fails to load still shows its
    // warnings.
    out.warnings = project.warnings;
    if (!loaded) {
        out.errors = errors;
        return out;
    }

    // Runs before the resources and the payload are made, so a changed product name, for example,
    // reaches both.
    if (options.adjust) options.adjust(project);
    std::string resourceError;
    if (!ApplyInstallerResources(project, stub, &resourceError)) {
        out.errors.push_back(stubPath + ": " + resourceError);
        return out;
    }
    PayloadInput input;
    std::string error;
    if (!MakePayloadInput(project, input, error)) {
        out.errors.push_back(options.project + ": " + error);
        return out;
    }
    // With [signing] the uninstaller image is signed at build time too, and the installer writes it signed.
    // Not with the archive after the section (no room for the signature), nor with an uninstaller icon of its
    // own: the installer changes the uninstaller's resources for it, after which no signature would hold.
    const bool uninstallerImage = HasFlag(project.data.InstallOptions, InstallOption::BuildUninstallerImage);
    const bool signUninstaller = project.signing.declared && uninstallerImage && !input.archiveInFile &&
                                 project.data.UninstallerIcons.IsEmpty();
    if (signUninstaller) {
        const SigningSettings& signing = project.signing;
        const std::string base = options.output + ".uninstaller";
        // The settings are captured by reference into the project, which therefore has to live
        // until WritePayload returns; the base path is captured by value.
        input.signUninstaller = [&signing, base](const std::vector<uint8_t>& image, std::vector<uint8_t>& signedImage,
                                                 std::string& signError) {
            return SignUninstallerImage(signing, base, image, signedImage, signError);
        };
    }
    input.level = options.level;
    input.progress = options.progress;
    if (options.blockSize > 0) input.blockSize = options.blockSize;

    // The output is opened before compressing starts, so that a folder that cannot be written fails at once,
    // with the system's reason.
    std::string temporary = options.output + ".partial";
    // Cleared first because a stream need not set errno, and a value left by an earlier call would
    // give a false reason. Zero afterwards selects the general text.
    errno = 0;
    std::ofstream file(fs::path(temporary), std::ios::binary | std::ios::trunc);
    if (!file) {
        out.errors.push_back(options.output + ": cannot write into its folder: " +
                             (errno != 0 ? std::strerror(errno) : "the file cannot be created"));
        return out;
    }
    // The file is closed before it is removed, since Windows does not delete a file that this
    // stream holds open. A failed removal is ignored, so the first error stays the one reported.
    auto dropTemporary = [&] {
        file.close();
        std::error_code ec;
        fs::remove(temporary, ec);
    };
    FileSink sink(file);
    errno = 0;
    PayloadResult result = WritePayload(stub, input, sink);
    if (!result.ok) {
        // The reason is read before the cleanup, because closing and removing can change errno.
        const std::string reason = errno != 0 ? std::strerror(errno) : "the write failed";
        dropTemporary();
        out.errors.push_back(options.output + ": " + result.error + (sink.Failed() ? ": " + reason : ""));
        return out;
    }
    errno = 0;
    // Closing flushes what is still buffered, so a full disk may show up only here; that is why
    // the stream is tested again.
    file.close();
    if (!file) {
        const std::string reason = errno != 0 ? std::strerror(errno) : "the write failed";
        dropTemporary();
        out.errors.push_back("cannot write \"" + temporary + "\": " + reason);
        return out;
    }
    if (project.signing.declared) {
        // The build goes on with a warning. If the archive setting and the icon both apply, only
        // the archive setting is named.
        if (uninstallerImage && !signUninstaller)
            out.warnings.push_back(options.project + ": warning: with " +
                                   (input.archiveInFile ? "options.archive_in_file" : "an uninstall.icon (the [installer] icon serves both)") +
                                   " the uninstaller (the stub without the payload) carries no signature; "
                                   "options.build_uninstaller_image = false makes it a copy of the signed installer");
        // Signing goes to a second name, cleared of any leftover first. The unsigned file is
        // removed whether or not signing succeeds, and on success the signed one takes its place
        // for the replacement below.
        const std::string signedFile = options.output + ".signed";
        std::error_code ec;
        fs::remove(signedFile, ec);
        bool signedOk = SignInstaller(project.signing, temporary, signedFile, error);
        fs::remove(temporary, ec);
        if (!signedOk) {
            out.errors.push_back(options.output + ": " + error);
            return out;
        }
        temporary = signedFile;
    }
    // Up to here an existing installer at the output path has not been replaced.
    if (!ReplaceFileWith(temporary, options.output, error)) {
        std::error_code ec;
        fs::remove(temporary, ec);
        out.errors.push_back(options.output + ": " + error);
        return out;
    }
    uint64_t content = 0;
    for (const ProjectFile& f : project.files) content += f.size;
    // Appended piece by piece: GCC 12 warns falsely about chains of std::string's operator+ at -O3.
    std::string& s = out.summary;
    std::error_code sizeError;
    // A size that cannot be read is shown as 0 and does not fail the build, since the installer is
    // already in place.
    const uintmax_t written = fs::file_size(options.output, sizeError);  // signed, it is larger than it was built
    s.append(options.output).append(": ").append(std::to_string(sizeError ? 0 : written));
    s.append(" bytes, ");
    s.append(InstallerTextToUtf8(project.data.ProductName.Text()));
    if (!project.data.ProductVersion.IsEmpty()) s.append(" ").append(Cp1252ToUtf8(project.data.ProductVersion.Text()));
    s.append(", ").append(std::to_string(project.files.size())).append(" files (").append(std::to_string(content));
    s.append(" bytes), ").append(std::to_string(project.data.LanguageCount()));
    // With made-up figures the summary reads: setup.exe: 900 bytes, Demo 1.2, 3 files (5000
    // bytes), 1 language. The second byte count is the sum of the source files' sizes.
    s.append(project.data.LanguageCount() == 1 ? " language" : " languages");
    out.ok = true;
    return out;
}
