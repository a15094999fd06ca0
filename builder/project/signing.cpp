// The [signing] table: how the builder signs the installer.
#include "builder/project/reader.h"

namespace project_file {

// Collects the signing settings in p_.signing and then checks how they fit together, since which
// keys are allowed depends on whether command or pkcs12 was chosen.
void ProjectReader::Signing(const toml::table& table) {
    Table t(ctx_, table, "signing");
    SigningSettings& s = p_.signing;
    s.declared = true;
    t.Utf8("command", s.command);
    std::string pkcs12;
    // A relative path is taken from the project's folder, not from the current directory; with
    // fs::path an absolute one replaces the folder altogether.
    if (t.Utf8("pkcs12", pkcs12)) s.pkcs12 = (ctx_.folder / fs::path(pkcs12)).string();
    t.Utf8("password_env", s.passwordEnv);
    t.Utf8("timestamp_url", s.timestampUrl);
    // A password written here would travel with the sources: it comes from the environment only.
    if (const toml::node* n = t.Refused("password"))
        ctx_.Error(n->source(), "signing.password: the password is never written in the project file; name the "
                                "environment variable that holds it with password_env");
    // The two empty() results are equal both when neither key is given and when both are, so this
    // one test covers both cases. The later branches can therefore rely on exactly one being set,
    // and only the first problem found is reported.
    if (s.command.empty() == s.pkcs12.empty())
        ctx_.Error(t.Source(), "[signing] needs either command (a template with {in} and {out}) or pkcs12");
    else if (!s.command.empty() && s.command.find("{in}") == std::string::npos)
        ctx_.Error(t.SourceOf("command"), "signing.command must name the unsigned installer as {in}");
    else if (!s.command.empty() && (!s.passwordEnv.empty() || !s.timestampUrl.empty()))
        ctx_.Error(t.Source(), "signing.password_env and timestamp_url go with pkcs12; a command passes its own");
    else if (!s.pkcs12.empty() && !fs::is_regular_file(s.pkcs12))
        ctx_.Error(t.SourceOf("pkcs12"), "signing.pkcs12: no file \"" + s.pkcs12 + "\"");
    else if (!s.pkcs12.empty() && s.passwordEnv.empty())
        ctx_.Error(t.Source(), "signing.pkcs12 needs password_env, the environment variable with its password");
    t.Finish();
}

}  // namespace project_file
