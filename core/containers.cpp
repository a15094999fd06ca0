/*
 * Turns a mangled type name into readable text for the fatal index message, and holds the
 * pseudo-random state the containers draw from. A bad index goes through ContainerIndexStop to
 * ReadableTypeName, which runs a recursive decoder over the stored name and falls back to that
 * name when the decoder gives up. The parsing methods share one read position, one output length
 * and one table of earlier results, so the order in which they write and remember decides what
 * later back-references mean.
 */
#include "core/containers.h"

namespace {

// A small decoder for the type names that g++ (and mingw-w64) store in the run-time type information: the
// Itanium C++ ABI mangling of a type ("6String", "6BucketIi6StringE"). The library's decoder would bring
// some 70 KB into the stub for one fatal message; this one covers class names, namespaces, templates,
// built-in types, pointers, references and qualifiers, and gives up (the caller then shows the stored name)
// on anything else.
class TypeNameDecoder {
public:
    TypeNameDecoder(const char* mangled, char* out, int capacity) : p_(mangled), out_(out), capacity_(capacity) {}

    bool Run() {
        // Input left over after one complete type is a failure, so a half-understood name is not
        // passed off as whole. A name too long for out still succeeds, cut to fit.
        if (!Type() || *p_ != '\0') return false;
        out_[length_] = '\0';
        return true;
    }

private:
    struct Span {
        int start;
        int length;
    };

    void Put(const char* text, int n) {
        // One byte stays free for the NUL that Run writes: a capacity of 4 keeps 3 characters and
        // drops the rest.
        for (int i = 0; i < n && length_ < capacity_ - 1; ++i) out_[length_++] = text[i];
    }
    void Put(const char* text) { Put(text, static_cast<int>(std::strlen(text))); }
    // Every class name, template and compound type met so far may be referred to again by number.
    void Remember(int start) {
        // A full table drops the entry; a later reference to its number then fails in Substitution
        // and ends the decoding.
        if (substitutionCount_ < kMaxSubstitutions) substitutions_[substitutionCount_++] = {start, length_ - start};
    }

    static const char* BuiltinName(char c) {
        switch (c) {
        case 'v': return "void";
        case 'b': return "bool";
        case 'c': return "char";
        case 'a': return "signed char";
        case 'h': return "unsigned char";
        case 's': return "short";
        case 't': return "unsigned short";
        case 'i': return "int";
        case 'j': return "unsigned int";
        case 'l': return "long";
        case 'm': return "unsigned long";
        case 'x': return "long long";
        case 'y': return "unsigned long long";
        case 'n': return "__int128";
        case 'o': return "unsigned __int128";
        case 'f': return "float";
        case 'd': return "double";
        case 'e': return "long double";
        case 'w': return "wchar_t";
        default: return nullptr;
        }
    }

    bool Type() {
        // Pointers, qualifiers and template arguments all recurse through here, so this one limit
        // bounds the stack use. depth_ is not restored on this path because every caller gives up
        // on failure.
        if (++depth_ > kMaxDepth) return false;
        bool ok = TypeBody();
        --depth_;
        return ok;
    }

    bool TypeBody() {
        int start = length_;
        char c = *p_;
        // Built-in types take no number in the table; remembering them would shift the later
        // back-references.
        if (const char* builtin = BuiltinName(c)) {
            ++p_;
            Put(builtin);
            return true;
        }
        if (c == 'D') {
            const char* name = p_[1] == 's' ? "char16_t" : p_[1] == 'i' ? "char32_t" : p_[1] == 'u' ? "char8_t"
                             : p_[1] == 'n' ? "decltype(nullptr)" : nullptr;
            if (!name) return false;
            p_ += 2;
            Put(name);
            return true;
        }
        // The mangling puts the operator first, the text puts it last: PKc gives "char const*".
        // The inner type is remembered before the outer one, so S_ then means "char const" and S0_
        // "char const*".
        if (c == 'P' || c == 'R' || c == 'O') {
            ++p_;
            if (!Type()) return false;
            Put(c == 'P' ? "*" : c == 'R' ? "&" : "&&");
            Remember(start);
            return true;
        }
        if (c == 'r' || c == 'V' || c == 'K') {
            // A run of qualifiers shares a single table entry with its type, so the flags are
            // gathered before the type is read.
            bool isRestrict = false, isVolatile = false, isConst = false;
            for (;; ++p_) {
                if (*p_ == 'r') isRestrict = true;
                else if (*p_ == 'V') isVolatile = true;
                else if (*p_ == 'K') isConst = true;
                else break;
            }
            if (!Type()) return false;
            if (isConst) Put(" const");
            if (isVolatile) Put(" volatile");
            if (isRestrict) Put(" restrict");
            Remember(start);
            return true;
        }
        if (c == 'N') return NestedName();
        if (c == 'S' && p_[1] != 't') {
            // A substitution, possibly made a template by the arguments after it.
            if (!Substitution()) return false;
            if (*p_ == 'I') {
                if (!TemplateArgs()) return false;
                Remember(start);
            }
            return true;
        }
        if ((c >= '1' && c <= '9') || c == 'S') {
            if (c == 'S') {
                p_ += 2;
                Put("std::");
            }
            if (!SourceName()) return false;
            // The bare template name takes its number before its arguments do, and the finished
            // type after them: 6BucketIi6StringE remembers "Bucket", "String", then "Bucket<int,
            // String>".
            Remember(start);
            if (*p_ == 'I') {
                if (!TemplateArgs()) return false;
                Remember(start);
            }
            return true;
        }
        return false;
    }

    bool SourceName() {
        int n = 0;
        if (*p_ < '1' || *p_ > '9') return false;
        while (*p_ >= '0' && *p_ <= '9') {
            n = n * 10 + (*p_++ - '0');
            if (n > 4096) return false;
        }
        // The stated length is checked against the real text first, so that p_ can't be moved past
        // the terminating NUL.
        for (int i = 0; i < n; ++i)
            if (p_[i] == '\0') return false;
        if (n >= 10 && std::strncmp(p_, "_GLOBAL__N", 10) == 0) Put("(anonymous namespace)");
        else Put(p_, n);
        p_ += n;
        return true;
    }

    // S_, S0_, S1_, ... S9_, SA_ ... (base 36), and the standard abbreviations.
    bool Substitution() {
        ++p_;  // 'S'
        const char* abbreviation = nullptr;
        switch (*p_) {
        case 'a': abbreviation = "std::allocator"; break;
        case 'b': abbreviation = "std::basic_string"; break;
        case 's': abbreviation = "std::string"; break;
        case 'i': abbreviation = "std::istream"; break;
        case 'o': abbreviation = "std::ostream"; break;
        case 'd': abbreviation = "std::iostream"; break;
        default: break;
        }
        if (abbreviation) {
            ++p_;
            Put(abbreviation);
            return true;
        }
        int index = 0;
        if (*p_ != '_') {
            int value = 0;
            while (*p_ != '_') {
                int digit = (*p_ >= '0' && *p_ <= '9') ? *p_ - '0' : (*p_ >= 'A' && *p_ <= 'Z') ? *p_ - 'A' + 10 : -1;
                // value is tested before it grows, so it stays at or below 64 * 36 + 35 = 2339 and
                // can't overflow. The end of the text gives digit -1 and fails here too.
                if (digit < 0 || value > kMaxSubstitutions) return false;
                value = value * 36 + digit;
                ++p_;
            }
            // S_ alone is entry 0, so numbered references start one higher: S0_ is entry 1, SA_
            // entry 11, S10_ entry 37.
            index = value + 1;
        }
        ++p_;  // '_'
        if (index >= substitutionCount_) return false;
        Span span = substitutions_[index];
        // The span lies in what was written already; copying it forward never overlaps its source.
        for (int i = 0; i < span.length; ++i) Put(out_ + span.start + i, 1);
        return true;
    }

    bool NestedName() {
        ++p_;  // 'N'
        while (*p_ == 'r' || *p_ == 'V' || *p_ == 'K') ++p_;
        // Each prefix is remembered from this same start, so N3app4ItemE stores "app" and then
        // "app::Item". Qualifiers read before this point are left out of the text.
        int start = length_;
        bool first = true;
        while (*p_ != 'E') {
            if (*p_ == 'I') {
                if (first || !TemplateArgs()) return false;
                Remember(start);
                continue;
            }
            if (!first) Put("::");
            if (*p_ == 'S' && p_[1] == 't') {
                p_ += 2;
                Put("std::");
                if (!SourceName()) return false;
                Remember(start);
            } else if (*p_ == 'S') {
                // A substitution is not remembered again.
                if (!first || !Substitution()) return false;
            } else if (!SourceName()) {
                return false;
            } else {
                Remember(start);
            }
            first = false;
        }
        ++p_;  // 'E'
        return !first;
    }

    bool TemplateArgs() {
        ++p_;  // 'I'
        Put("<");
        bool first = true;
        // A missing E can't run past the text: the NUL there is no type, so Type fails.
        while (*p_ != 'E') {
            if (!first) Put(", ");
            first = false;
            if (*p_ == 'L') {
                if (!Literal()) return false;
            } else if (!Type()) {
                return false;
            }
        }
        ++p_;  // 'E'
        Put(">");
        return true;
    }

    // L <builtin type> [n] <digits> E: a constant template argument.
    bool Literal() {
        ++p_;  // 'L'
        char type = *p_;
        // Only one-letter built-in types pass, so a constant of an enum type ends the decoding.
        // Lin5E gives "-5", Lb1E gives "true".
        if (!BuiltinName(type)) return false;
        ++p_;
        bool negative = *p_ == 'n';
        if (negative) ++p_;
        const char* digits = p_;
        while (*p_ >= '0' && *p_ <= '9') ++p_;
        if (p_ == digits || *p_ != 'E') return false;
        if (type == 'b') {
            Put(*digits == '0' ? "false" : "true");
        } else {
            if (negative) Put("-");
            Put(digits, static_cast<int>(p_ - digits));
        }
        ++p_;  // 'E'
        return true;
    }

    static constexpr int kMaxSubstitutions = 64;
    static constexpr int kMaxDepth = 32;

    const char* p_;
    char* out_;
    int capacity_;
    int length_ = 0;
    int depth_ = 0;
    Span substitutions_[kMaxSubstitutions];
    int substitutionCount_ = 0;
};

// Must never be zero. Array and Vector draw from this one state, so a draw by one container
// changes what the next one gets.
uint32_t g_randomState = 0x2545F491;

}  // namespace

const char* ReadableTypeName(const std::type_info& type, char* out, int capacity) {
    if (out == nullptr || capacity <= 0) return out;
    const char* mangled = type.name();
    // g++ marks types local to one object file with a leading '*'.
    if (*mangled == '*') ++mangled;
    TypeNameDecoder decoder(mangled, out, capacity);
    // A failed run may leave partial text in out without a NUL; this overwrites it with the stored
    // name.
    if (!decoder.Run()) FormatInto(out, capacity, "%s", mangled);
    return out;
}

void ContainerIndexStop(const char* container, const std::type_info& element, int index, int maxIndex) {
    // A local buffer, so naming the type needs no heap; longer decoded names are cut at 255
    // characters. Index 3 in a Vector<String> of 3 elements reports "Vector<String>[3]" and
    // max_index = 2.
    char name[256];
    ReadableTypeName(element, name, sizeof name);
    FatalStop("%s<%s>[%d]\r\nmax_index = %d", container, name, index, maxIndex);
}

uint32_t ContainerRandom() {
    uint32_t x = g_randomState;
    // Each step can be undone, so a nonzero state never turns into zero and 0 is never returned.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    g_randomState = x;
    return x;
}

void SeedContainerRandom(uint32_t seed) {
    g_randomState = seed ? seed : 0x2545F491;  // xorshift stays at zero forever
}
