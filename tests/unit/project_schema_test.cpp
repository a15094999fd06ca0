// docs/project-file.schema.json, the JSON Schema that TOML editors use for completion and checking, against the
// keys the builder's readers accept: a key in one and not the other fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "builder/project.h"
#include "builder/project/reader.h"

namespace {

namespace fs = std::filesystem;

// Just enough JSON for the schema: objects, arrays, strings, numbers and the three words.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    std::string text;  // a string's value, a number's or a word's spelling
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    const Json* Get(const std::string& key) const {
        for (const auto& [k, v] : members)
            if (k == key) return &v;
        return nullptr;
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : s_(text) {}

    bool Read(Json& out) {
        bool ok = Value(out);
        Blank();
        return ok && i_ == s_.size();
    }

private:
    void Blank() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    bool Text(std::string& out) {
        if (s_[i_] != '"') return false;
        for (++i_; i_ < s_.size() && s_[i_] != '"'; ++i_) {
            if (s_[i_] == '\\' && ++i_ < s_.size()) {
                const char c = s_[i_];
                out += c == 'n' ? '\n' : c == 't' ? '\t' : c;  // \uXXXX is not used in the schema
            } else {
                out += s_[i_];
            }
        }
        return i_++ < s_.size();
    }
    bool Value(Json& v) {
        Blank();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{') {
            v.kind = Json::Object;
            ++i_;
            Blank();
            if (s_[i_] == '}') return ++i_, true;
            for (;;) {
                Blank();
                std::string key;
                if (!Text(key)) return false;
                Blank();
                if (s_[i_++] != ':') return false;
                v.members.emplace_back(key, Json{});
                if (!Value(v.members.back().second)) return false;
                Blank();
                if (s_[i_] == ',') ++i_;
                else if (s_[i_] == '}') return ++i_, true;
                else return false;
            }
        }
        if (c == '[') {
            v.kind = Json::Array;
            ++i_;
            Blank();
            if (s_[i_] == ']') return ++i_, true;
            for (;;) {
                v.items.emplace_back();
                if (!Value(v.items.back())) return false;
                Blank();
                if (s_[i_] == ',') ++i_;
                else if (s_[i_] == ']') return ++i_, true;
                else return false;
            }
        }
        if (c == '"') {
            v.kind = Json::String;
            return Text(v.text);
        }
        const size_t start = i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' || s_[i_] == '.' ||
                                  s_[i_] == '+'))
            ++i_;
        v.text = s_.substr(start, i_ - start);
        v.kind = v.text == "true" || v.text == "false" ? Json::Bool : v.text == "null" ? Json::Null : Json::Number;
        return i_ > start;
    }

    const std::string& s_;
    size_t i_ = 0;
};

// The object schemas inside a property's schema: itself, an array's items, the choices of anyOf and oneOf.
void ObjectsIn(const Json& schema, std::vector<const Json*>& out) {
    if (schema.Get("properties") || schema.Get("additionalProperties") || schema.Get("patternProperties")) {
        out.push_back(&schema);
    }
    if (const Json* items = schema.Get("items")) ObjectsIn(*items, out);
    for (const char* choice : {"anyOf", "oneOf"})
        if (const Json* list = schema.Get(choice))
            for (const Json& c : list->items) ObjectsIn(c, out);
}

// Every table of the schema ("" the file, "files", "wizard.styles", "messages.*") with its keys.
void SchemaTables(const Json& object, const std::string& path, std::map<std::string, std::set<std::string>>& out) {
    std::set<std::string>& keys = out[path];
    const std::string prefix = path.empty() ? "" : path + ".";
    if (const Json* properties = object.Get("properties")) {
        for (const auto& [key, sub] : properties->members) {
            keys.insert(key);
            std::vector<const Json*> objects;
            ObjectsIn(sub, objects);
            for (const Json* o : objects) SchemaTables(*o, prefix + key, out);
        }
    }
    if (const Json* more = object.Get("additionalProperties"); more && more->kind == Json::Object) {
        std::vector<const Json*> objects;
        ObjectsIn(*more, objects);
        for (const Json* o : objects) SchemaTables(*o, prefix + "*", out);
    }
}

// A TOML value the schema allows for a key, or near enough: the readers ask for a key whatever its value.
std::string SampleValue(const Json& schema) {
    if (const Json* e = schema.Get("enum"); e && !e->items.empty()) {
        const Json& first = e->items[0];
        return first.kind == Json::String ? "\"" + first.text + "\"" : first.text;
    }
    for (const char* choice : {"anyOf", "oneOf"})
        if (const Json* list = schema.Get(choice); list && !list->items.empty()) return SampleValue(list->items[0]);
    const Json* type = schema.Get("type");
    const std::string t = type ? (type->kind == Json::Array ? type->items[0].text : type->text) : "string";
    if (t == "boolean") return "true";
    if (t == "integer" || t == "number") return "1";
    if (t == "array") return "[" + (schema.Get("items") ? SampleValue(*schema.Get("items")) : "\"x\"") + "]";
    return "\"x\"";
}

// A project that gives every key of the schema (messages aside), each table and each array of tables once.
void WriteTable(const Json& object, const std::string& path, bool arrayItem, std::string& out) {
    std::string plain, nested;
    const Json* properties = object.Get("properties");
    if (!properties) return;
    for (const auto& [key, sub] : properties->members) {
        const std::string inner = path.empty() ? key : path + "." + key;
        if (path.empty() && key == "messages") continue;
        std::vector<const Json*> objects;
        ObjectsIn(sub, objects);
        if (!objects.empty()) {
            // A table, an array of tables, or a table among other choices: given as the table.
            const Json* type = sub.Get("type");
            WriteTable(*objects[0], inner, type && type->kind == Json::String && type->text == "array", nested);
        } else {
            plain += key + " = " + SampleValue(sub) + "\n";
        }
    }
    if (!path.empty()) out += (arrayItem ? "[[" + path + "]]\n" : "[" + path + "]\n");
    out += plain + nested;
}

TEST(ProjectSchemaTest, TheSchemaHasEveryKeyTheBuilderAcceptsAndNoOther) {
    const fs::path source = BW_SOURCE_DIR;
    std::ifstream in(source / "docs" / "project-file.schema.json", std::ios::binary);
    ASSERT_TRUE(in) << "docs/project-file.schema.json";
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Json schema;
    ASSERT_TRUE(JsonReader(text).Read(schema)) << "the schema is not JSON";
    std::map<std::string, std::set<std::string>> schemaKeys;
    SchemaTables(schema, "", schemaKeys);

    // The readers record what they ask for while they read a project that gives every key of the schema.
    std::string project;
    WriteTable(schema, "", false, project);
    project += "[messages.x]\n\"0\" = \"x\"\n";  // "x": the language the sample product has
    const fs::path folder = fs::path(testing::TempDir()) / "bw-schema";
    fs::create_directories(folder);
    std::ofstream(folder / "x", std::ios::binary) << "x";
    project_file::KeyRecorder recorded;
    project_file::ActiveKeyRecorder() = &recorded;
    Project p;
    std::vector<std::string> errors;
    LoadProjectText(project, (folder / "p.toml").string(), ProjectSettings{}, p, errors);
    project_file::ActiveKeyRecorder() = nullptr;
    fs::remove_all(folder);
    for (const std::string& e : errors)
        EXPECT_EQ(e.find("unknown key"), std::string::npos) << "the builder does not accept the schema's " << e;

    std::map<std::string, std::set<std::string>> builderKeys;
    for (const auto& [table, keys] : recorded) {
        if (table == "messages") continue;  // the languages
        const bool messages = table.rfind("messages.", 0) == 0;
        for (const std::string& key : keys)
            if (!messages || key.find_first_not_of("0123456789") != std::string::npos)
                builderKeys[messages ? "messages.*" : table].insert(key);
    }
    for (const auto& [table, keys] : builderKeys)
        for (const std::string& key : keys)
            EXPECT_TRUE(schemaKeys[table].count(key)) << "the builder accepts " << table << (table.empty() ? "" : ".")
                                                      << key << ", which the schema lacks";
    for (const auto& [table, keys] : schemaKeys) {
        if (table == "messages") continue;
        for (const std::string& key : keys)
            EXPECT_TRUE(builderKeys[table].count(key)) << "the schema has " << table << (table.empty() ? "" : ".")
                                                       << key << ", which the builder does not accept";
    }
    // The message numbers are keys of their own form.
    const Json* messages = schema.Get("properties") ? schema.Get("properties")->Get("messages") : nullptr;
    ASSERT_TRUE(messages && messages->Get("additionalProperties"));
    EXPECT_TRUE(messages->Get("additionalProperties")->Get("patternProperties")) << "message numbers";
}

}  // namespace
