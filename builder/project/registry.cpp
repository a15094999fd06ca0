// The [[registry]] entries: one line of the registry-entry text each.
#include "builder/project/reader.h"

namespace project_file {

// One line of the registry-entry text: a key alone, or key, value name, type, data, install flag and
// uninstall flag, as comma-separated fields.
void ProjectReader::RegistryLine(const toml::table& table, std::string& text) {
    // Works in two steps: it first reads the keys into locals, then builds one CSV line from them
    // and appends that to text, so calls for successive tables add up in the order they are made.
    Table t(ctx_, table, "registry");
    t.Require("key");
    std::string key, name, data;
    t.Text("key", key);
    // Presence of a key decides here, not its content. A table with value but no name is still a
    // value entry and gets an empty name field.
    bool isValue = t.Has("name") || t.Has("value") || t.Has("type");
    t.Text("name", name);
    int64_t type = 1;
    if (t.Has("type"))
        t.Choice("type", type,
                 {{"string", 1}, {"expand_string", 2}, {"binary", 3}, {"dword", 4}, {"multi_string", 7},
                  {"qword", 11}},
                 0, 0xFFFF);
    if (const toml::node* v = t.Node("value")) {
        if (v->is_integer()) {
            // Type 4 is dword and 11 is qword; an integer under the default type 1 (string) is
            // reported instead of being turned into text silently.
            if (type != 4 && type != 11)
                ctx_.Error(v->source(), "registry.value: a number needs type = \"dword\" or \"qword\"");
            data = std::to_string(v->as_integer()->get());
        } else {
            t.Text("value", data);
        }
    }
    bool skip = false, remove = true;
    t.Bool("skip_at_install", skip);
    t.Bool("remove_at_uninstall", remove);
    // A key-only line has no fields for these two flags, so the settings would otherwise be lost
    // without notice.
    if (!isValue && (t.Has("skip_at_install") || t.Has("remove_at_uninstall")))
        ctx_.Error(t.Source(), "registry: skip_at_install and remove_at_uninstall apply to values (give a name "
                               "or a value)");
    // The order of the fields is the format. Key K, name N, type "dword" and value 5 give K, N, 4,
    // 5, an empty skip field and 1 for removal.
    Array<String> fields;
    fields.Append(String(key.data(), static_cast<int>(key.size())));
    if (isValue) {
        fields.Append(String(name.data(), static_cast<int>(name.size())));
        fields.Append(String(std::to_string(type).c_str()));
        fields.Append(String(data.data(), static_cast<int>(data.size())));
        fields.Append(String(skip ? "1" : ""));
        fields.Append(String(remove ? "1" : ""));
    }
    String record = CsvRecord(fields);
    text.append(record.Text(), static_cast<size_t>(record.Length()));
    t.Finish();
}

}  // namespace project_file
