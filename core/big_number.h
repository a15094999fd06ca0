// An unsigned integer of up to 2048 bits: the exact arithmetic that decimal text <-> double conversions need to
// round correctly (a double's exact value scaled by 10^40 for %f; up to 400 decimal digits against a power of
// ten for number parsing). Results that would not fit are cut at the top: callers stay within the size.
#pragma once

#include <cstdint>

class BigNumber {
public:
    static constexpr int kLimbs = 64;

    explicit BigNumber(uint64_t v = 0) {
        limbs_[0] = static_cast<uint32_t>(v);
        limbs_[1] = static_cast<uint32_t>(v >> 32);
        used_ = limbs_[1] != 0 ? 2 : (limbs_[0] != 0 ? 1 : 0);
    }
    bool IsZero() const { return used_ == 0; }
    int BitLength() const {
        if (used_ == 0) return 0;
        int bits = 32 * (used_ - 1);
        for (uint32_t top = limbs_[used_ - 1]; top != 0; top >>= 1) ++bits;
        return bits;
    }
    uint64_t Low64() const { return uint64_t{limbs_[0]} | (used_ > 1 ? uint64_t{limbs_[1]} << 32 : 0); }

    // this = this * k + add
    void MultiplyAdd(uint32_t k, uint32_t add) {
        uint64_t carry = add;
        for (int i = 0; i < used_; ++i) {
            uint64_t product = uint64_t{limbs_[i]} * k + carry;
            limbs_[i] = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0 && used_ < kLimbs) limbs_[used_++] = static_cast<uint32_t>(carry);
    }
    void Multiply(uint32_t k) { MultiplyAdd(k, 0); }

    void ShiftLeft(int bits) {
        int words = bits / 32, rest = bits % 32;
        if (used_ == 0) return;
        int top = used_ + words;
        if (top > kLimbs) top = kLimbs;
        for (int i = top; i >= 0; --i) {
            uint32_t high = i - words >= 0 && i - words < used_ ? limbs_[i - words] : 0;
            uint32_t low = i - words - 1 >= 0 && i - words - 1 < used_ ? limbs_[i - words - 1] : 0;
            limbs_[i] = rest == 0 ? high : (high << rest) | (low >> (32 - rest));
        }
        used_ = top + 1;
        Trim();
    }
    // Divides by 2^bits, cutting the rest off.
    void ShiftRight(int bits) {
        int words = bits / 32, rest = bits % 32;
        for (int i = 0; i < used_; ++i) {
            uint32_t low = i + words < used_ ? limbs_[i + words] : 0;
            uint32_t high = i + words + 1 < used_ ? limbs_[i + words + 1] : 0;
            limbs_[i] = rest == 0 ? low : (low >> rest) | (high << (32 - rest));
        }
        Trim();
    }
    // Divides by 2^bits, rounding to nearest with ties to even.
    void ShiftRightRounded(int bits) {
        bool roundBit = Bit(bits - 1);
        bool sticky = AnyBitBelow(bits - 1);
        ShiftRight(bits);
        if (roundBit && (sticky || Bit(0))) AddOne();
    }
    // Divides by k and gives the remainder.
    uint32_t Divide(uint32_t k) {
        uint64_t remainder = 0;
        for (int i = used_ - 1; i >= 0; --i) {
            uint64_t part = remainder << 32 | limbs_[i];
            limbs_[i] = static_cast<uint32_t>(part / k);
            remainder = part % k;
        }
        Trim();
        return static_cast<uint32_t>(remainder);
    }
    // -1, 0 or 1 as this is below, equal to or above other.
    int Compare(const BigNumber& other) const {
        if (used_ != other.used_) return used_ < other.used_ ? -1 : 1;
        for (int i = used_ - 1; i >= 0; --i)
            if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
        return 0;
    }
    // this -= other, for other <= this.
    void Subtract(const BigNumber& other) {
        int64_t borrow = 0;
        for (int i = 0; i < used_; ++i) {
            int64_t d = int64_t{limbs_[i]} - (i < other.used_ ? int64_t{other.limbs_[i]} : 0) - borrow;
            borrow = d < 0 ? 1 : 0;
            limbs_[i] = static_cast<uint32_t>(d + (borrow << 32));
        }
        Trim();
    }

private:
    bool Bit(int i) const { return i >= 0 && i / 32 < used_ && ((limbs_[i / 32] >> (i % 32)) & 1) != 0; }
    bool AnyBitBelow(int i) const {
        for (int k = 0; k < i && k / 32 < used_; ++k)
            if (Bit(k)) return true;
        return false;
    }
    void AddOne() {
        for (int i = 0;; ++i) {
            if (i == used_) {
                if (used_ < kLimbs) limbs_[used_++] = 1;
                return;
            }
            if (++limbs_[i] != 0) return;
        }
    }
    void Trim() {
        if (used_ > kLimbs) used_ = kLimbs;
        while (used_ > 0 && limbs_[used_ - 1] == 0) --used_;
    }
    uint32_t limbs_[kLimbs + 1] = {};
    int used_ = 0;
};
