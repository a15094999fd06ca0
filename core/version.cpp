#include "core/version.h"

#include <cstdint>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads the numbers of one version text one at a time, without building the list.
class VersionReader {
public:
    explicit VersionReader(const char* text) : p_(text ? text : ""), scan_(p_) {}

    // The next number of the list; false when the list has ended.
    bool NextNumber(int& number) {
        for (; *p_; ++p_) {
            if (IsDigit(*p_)) {
                // Saturating: a hostile run of digits cannot overflow, and the difference of two numbers
                // still fits in an int.
                int64_t value = 0;
                for (; IsDigit(*p_); ++p_) {
                    value = value * 10 + (*p_ - '0');
                    if (value > INT32_MAX) value = INT32_MAX;
                }
                ++count_;
                number = static_cast<int>(value);
                return true;
            }
            if (*p_ == '.' && count_ == 0) {
                ++p_;
                ++count_;
                number = 0;
                return true;
            }
        }
        return false;
    }

    // The suffix letter: the last letter anywhere in the text, 0 when there is none.
    int Suffix() const {
        int suffix = 0;
        for (const char* p = scan_; *p; ++p)
            if (IsLetter(*p)) suffix = static_cast<unsigned char>(*p);
        return suffix;
    }

private:
    const char* p_;
    const char* scan_;
    int count_ = 0;
};

}  // namespace

int CompareVersions(const char* a, const char* b) {
    VersionReader ra(a), rb(b);
    for (;;) {
        int na = 0, nb = 0;
        bool hasA = ra.NextNumber(na);
        bool hasB = rb.NextNumber(nb);
        if (!hasA && !hasB) break;
        if (!hasA) return -1;
        if (!hasB) return 1;
        if (na != nb) return na - nb;
    }
    return ra.Suffix() - rb.Suffix();
}
