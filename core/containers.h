// The core containers: Array<T> (contiguous values), Vector<T> (individually allocated values behind a
// pointer array) and List<Bucket<K,V>> (the hash map). Every container owns its elements: destroying the
// container destroys them. All three implement Container<T>, so an algorithm written against that interface
// works on any of them.
//
// Index errors are fatal: an index outside the elements stops the process with
// "Vector<%s>[%d]\r\nmax_index = %d" (and the same text with "Array" or "List"), naming the element type.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "core/checksum.h"
#include "core/fatal.h"

// The readable name of a type as the run-time type information spells it ("String", "Bucket<int, String>"),
// written into out (always NUL-terminated); names the decoder does not understand are given as they are
// stored. Returns out.
const char* ReadableTypeName(const std::type_info& type, char* out, int capacity);

// The fatal stop for a bad index: "<container><<type>>[<index>]\r\nmax_index = <maxIndex>".
[[noreturn]] void ContainerIndexStop(const char* container, const std::type_info& element, int index, int maxIndex);

// The pseudo-random numbers behind Array::TakeRandom and Vector::TakeRandom (a xorshift generator; the same
// sequence in every run unless seeded).
uint32_t ContainerRandom();
void SeedContainerRandom(uint32_t seed);

// Where an iteration over a Container stands. Arrays use the index, the map its entry.
struct ContainerCursor {
    int index = -1;
    void* node = nullptr;
};

template <class T>
class Container {
public:
    virtual int Count() const = 0;
    // The first element (null when empty) and the one after the cursor's (null at the end). Removing or
    // adding elements during an iteration leaves the cursor undefined.
    virtual T* First(ContainerCursor& cursor) = 0;
    virtual T* Next(ContainerCursor& cursor) = 0;
    virtual T& ElementAt(int index) = 0;
    virtual void RemoveAt(int index) = 0;
    virtual T& AppendNew() = 0;
    virtual T& InsertNew(int index) = 0;
    virtual void SetCount(int count) = 0;
    virtual void Clear() = 0;

protected:
    Container() = default;
    Container(const Container&) = default;
    Container& operator=(const Container&) = default;
    // Containers are never destroyed through the interface.
    ~Container() = default;
};

namespace container_detail {

// Byte size of n elements; an impossible size asks for everything, which ends in the out-of-memory stop.
inline size_t Bytes(int n, size_t elementSize) {
    if (n <= 0) return 0;
    if (static_cast<size_t>(n) > SIZE_MAX / elementSize) return SIZE_MAX;
    return static_cast<size_t>(n) * elementSize;
}

// k modulo count as a left rotation in 0 .. count-1.
inline int RotationAmount(int k, int count) {
    int r = k % count;
    return r < 0 ? r + count : r;
}

}  // namespace container_detail

// ---------------------------------------------------------------------------------------------------------
// Array<T>: contiguous values.

template <class T>
class Array final : public Container<T> {
public:
    Array() = default;
    Array(std::initializer_list<T> items) {
        Reserve(static_cast<int>(items.size()));
        for (const T& item : items) Append(item);
    }
    Array(const Array& other) : Container<T>() {
        Reserve(other.count_);
        for (int i = 0; i < other.count_; ++i) new (data_ + i) T(other.data_[i]);
        count_ = other.count_;
    }
    Array(Array&& other) noexcept
        : Container<T>(), data_(other.data_), count_(other.count_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.count_ = other.capacity_ = 0;
    }
    Array& operator=(const Array& other) {
        if (this != &other) {
            Array copy(other);
            SwapContents(copy);
        }
        return *this;
    }
    Array& operator=(Array&& other) noexcept {
        if (this != &other) {
            Clear();
            SwapContents(other);
        }
        return *this;
    }
    ~Array() { Clear(); }

    int Count() const override { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    int Capacity() const { return capacity_; }

    T& operator[](int index) {
        Check(index);
        return data_[index];
    }
    const T& operator[](int index) const {
        Check(index);
        return data_[index];
    }
    T& Last() { return (*this)[count_ - 1]; }
    const T& Last() const { return (*this)[count_ - 1]; }
    T* Data() { return data_; }
    const T* Data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

    T* First(ContainerCursor& cursor) override {
        cursor.index = 0;
        return count_ > 0 ? data_ : nullptr;
    }
    T* Next(ContainerCursor& cursor) override {
        ++cursor.index;
        return cursor.index >= 0 && cursor.index < count_ ? data_ + cursor.index : nullptr;
    }
    T& ElementAt(int index) override { return (*this)[index]; }

    void Append(const T& value) {
        if (count_ == capacity_) {
            // The value may live in this array: copy it before the storage moves.
            T copy(value);
            Reserve(count_ + 1);
            new (data_ + count_) T(std::move(copy));
        } else {
            new (data_ + count_) T(value);
        }
        ++count_;
    }
    void Append(T&& value) {
        if (count_ == capacity_) {
            T moved(std::move(value));
            Reserve(count_ + 1);
            new (data_ + count_) T(std::move(moved));
        } else {
            new (data_ + count_) T(std::move(value));
        }
        ++count_;
    }
    T& AppendNew() override {
        Reserve(count_ + 1);
        new (data_ + count_) T();
        return data_[count_++];
    }

    // Inserts before index (0 .. Count(); Count() appends).
    void Insert(int index, const T& value) {
        T copy(value);
        InsertNew(index) = std::move(copy);
    }
    void Insert(int index, T&& value) {
        T moved(std::move(value));
        InsertNew(index) = std::move(moved);
    }
    T& InsertNew(int index) override {
        if (index < 0 || index > count_) ContainerIndexStop("Array", typeid(T), index, count_);
        if (index == count_) return AppendNew();
        Reserve(count_ + 1);
        new (data_ + count_) T(std::move(data_[count_ - 1]));
        for (int i = count_ - 1; i > index; --i) data_[i] = std::move(data_[i - 1]);
        ++count_;
        data_[index] = T();
        return data_[index];
    }

    void RemoveAt(int index) override { RemoveRange(index, 1); }
    // Removes up to n elements from index on (n is cut to the elements that exist).
    void RemoveRange(int index, int n) {
        if (index < 0 || index > count_) ContainerIndexStop("Array", typeid(T), index, count_ - 1);
        if (n <= 0) return;
        if (n > count_ - index) n = count_ - index;
        std::move(data_ + index + n, data_ + count_, data_ + index);
        for (int i = count_ - n; i < count_; ++i) data_[i].~T();
        count_ -= n;
    }
    // Takes the element at index out of the array.
    T TakeAt(int index) {
        T value(std::move((*this)[index]));
        RemoveAt(index);
        return value;
    }
    // Takes out the element at a pseudo-random index (index 0 when there are fewer than two).
    T TakeRandom() {
        int index = count_ < 2 ? 0 : static_cast<int>(ContainerRandom() % static_cast<uint32_t>(count_));
        return TakeAt(index);
    }

    // Moves the element at `from` to `to`; the elements between shift by one.
    void MoveElement(int from, int to) {
        Check(from);
        Check(to);
        if (from < to) std::rotate(data_ + from, data_ + from + 1, data_ + to + 1);
        else if (from > to) std::rotate(data_ + to, data_ + from, data_ + from + 1);
    }
    // Rotation by k (taken modulo the count): left moves the element at k to the front.
    void RotateLeft(int k) {
        if (count_ < 2) return;
        int r = container_detail::RotationAmount(k, count_);
        if (r != 0) std::rotate(data_, data_ + r, data_ + count_);
    }
    void RotateRight(int k) {
        if (count_ < 2) return;
        int r = container_detail::RotationAmount(k, count_);
        if (r != 0) std::rotate(data_, data_ + (count_ - r), data_ + count_);
    }
    void Swap(int i, int j) {
        Check(i);
        Check(j);
        if (i != j) std::swap(data_[i], data_[j]);
    }
    // Sorts with a three-way comparison: compare(a, b) < 0 puts a before b. Equal elements keep their order.
    template <class Compare>
    void Sort(Compare compare) {
        std::stable_sort(data_, data_ + count_, [&](const T& a, const T& b) { return compare(a, b) < 0; });
    }
    // Index of the first element equal to value, -1 when none.
    template <class U>
    int IndexOf(const U& value) const {
        for (int i = 0; i < count_; ++i)
            if (data_[i] == value) return i;
        return -1;
    }

    // New elements are default-constructed; surplus ones destroyed.
    void SetCount(int n) override {
        if (n < 0) n = 0;
        if (n < count_) {
            RemoveRange(n, count_ - n);
            return;
        }
        Reserve(n);
        for (; count_ < n; ++count_) new (data_ + count_) T();
    }
    void Clear() override {
        for (int i = 0; i < count_; ++i) data_[i].~T();
        FreeBlock(data_);
        data_ = nullptr;
        count_ = capacity_ = 0;
    }
    // Makes room for n elements without moving again.
    void Reserve(int n) {
        if (n <= capacity_) return;
        // Grow by half again, so that appending one by one stays linear.
        int grown = capacity_ < 8 ? 8 : (capacity_ > INT32_MAX / 3 * 2 ? INT32_MAX : capacity_ + capacity_ / 2);
        if (grown < n) grown = n;
        Relocate(grown);
    }

private:
    void Check(int index) const {
        if (static_cast<unsigned>(index) >= static_cast<unsigned>(count_))
            ContainerIndexStop("Array", typeid(T), index, count_ - 1);
    }
    void SwapContents(Array& other) {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
        std::swap(capacity_, other.capacity_);
    }
    void Relocate(int capacity) {
        size_t bytes = container_detail::Bytes(capacity, sizeof(T));
        if constexpr (std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::max_align_t)) {
            data_ = static_cast<T*>(CheckedRealloc(data_, bytes));
        } else {
            T* fresh = static_cast<T*>(CheckedAlloc(bytes));
            for (int i = 0; i < count_; ++i) {
                new (fresh + i) T(std::move(data_[i]));
                data_[i].~T();
            }
            FreeBlock(data_);
            data_ = fresh;
        }
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Vector<T>: individually allocated values, referenced from a pointer array that keeps free slots at both
// ends, so that adding at the front or at the back moves no other element. Element addresses stay valid
// while other elements come and go.

template <class T>
class Vector final : public Container<T> {
public:
    Vector() = default;
    Vector(std::initializer_list<T> items) {
        for (const T& item : items) Append(item);
    }
    Vector(const Vector& other) : Container<T>() {
        MakeRoom(other.count_);
        for (int i = 0; i < other.count_; ++i) {
            slots_[first_ + i] = new T(*other.slots_[other.first_ + i]);
            ++count_;
        }
    }
    Vector(Vector&& other) noexcept
        : Container<T>(), slots_(other.slots_), capacity_(other.capacity_), first_(other.first_), count_(other.count_) {
        other.slots_ = nullptr;
        other.capacity_ = other.first_ = other.count_ = 0;
    }
    Vector& operator=(const Vector& other) {
        if (this != &other) {
            Vector copy(other);
            SwapContents(copy);
        }
        return *this;
    }
    Vector& operator=(Vector&& other) noexcept {
        if (this != &other) {
            Clear();
            SwapContents(other);
        }
        return *this;
    }
    ~Vector() { Clear(); }

    int Count() const override { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    // The pointer array: its size and the free slots before the first element.
    int Capacity() const { return capacity_; }
    int FirstSlot() const { return first_; }

    T& operator[](int index) {
        Check(index);
        return *slots_[first_ + index];
    }
    const T& operator[](int index) const {
        Check(index);
        return *slots_[first_ + index];
    }
    T& Last() { return (*this)[count_ - 1]; }
    const T& Last() const { return (*this)[count_ - 1]; }

    T* First(ContainerCursor& cursor) override {
        cursor.index = 0;
        return count_ > 0 ? slots_[first_] : nullptr;
    }
    T* Next(ContainerCursor& cursor) override {
        ++cursor.index;
        return cursor.index >= 0 && cursor.index < count_ ? slots_[first_ + cursor.index] : nullptr;
    }
    T& ElementAt(int index) override { return (*this)[index]; }

    // Range-for over the elements.
    template <class Element, class Slot>
    class Iterator {
    public:
        explicit Iterator(Slot* slot) : slot_(slot) {}
        Element& operator*() const { return **slot_; }
        Element* operator->() const { return *slot_; }
        Iterator& operator++() {
            ++slot_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return slot_ != other.slot_; }
        bool operator==(const Iterator& other) const { return slot_ == other.slot_; }

    private:
        Slot* slot_;
    };
    using iterator = Iterator<T, T* const>;
    using const_iterator = Iterator<const T, T* const>;
    iterator begin() { return iterator(slots_ + first_); }
    iterator end() { return iterator(slots_ + first_ + count_); }
    const_iterator begin() const { return const_iterator(slots_ + first_); }
    const_iterator end() const { return const_iterator(slots_ + first_ + count_); }

    void Append(const T& value) { *OpenSlot(count_) = new T(value); }
    void Append(T&& value) { *OpenSlot(count_) = new T(std::move(value)); }
    T& AppendNew() override {
        T* element = new T();
        *OpenSlot(count_) = element;
        return *element;
    }
    void Prepend(const T& value) { Insert(0, value); }
    // Inserts before index (0 .. Count(); Count() appends).
    void Insert(int index, const T& value) {
        CheckInsert(index);
        // Constructed first: the value may be one of this vector's elements.
        T* element = new T(value);
        *OpenSlot(index) = element;
    }
    void Insert(int index, T&& value) {
        CheckInsert(index);
        T* element = new T(std::move(value));
        *OpenSlot(index) = element;
    }
    T& InsertNew(int index) override {
        CheckInsert(index);
        T* element = new T();
        *OpenSlot(index) = element;
        return *element;
    }

    void RemoveAt(int index) override {
        Check(index);
        delete slots_[first_ + index];
        // Close the gap from the nearer end.
        if (index < count_ / 2) {
            std::memmove(slots_ + first_ + 1, slots_ + first_, static_cast<size_t>(index) * sizeof(T*));
            ++first_;
        } else {
            std::memmove(slots_ + first_ + index, slots_ + first_ + index + 1,
                         static_cast<size_t>(count_ - index - 1) * sizeof(T*));
        }
        --count_;
    }
    // Removes up to n elements from index on (n is cut to the elements that exist).
    void RemoveRange(int index, int n) {
        if (index < 0 || index > count_) ContainerIndexStop("Vector", typeid(T), index, count_ - 1);
        if (n <= 0) return;
        if (n > count_ - index) n = count_ - index;
        for (int i = 0; i < n; ++i) delete slots_[first_ + index + i];
        std::memmove(slots_ + first_ + index, slots_ + first_ + index + n,
                     static_cast<size_t>(count_ - index - n) * sizeof(T*));
        count_ -= n;
    }
    T TakeAt(int index) {
        T value(std::move((*this)[index]));
        RemoveAt(index);
        return value;
    }
    // Takes out the element at a pseudo-random index (index 0 when there are fewer than two).
    T TakeRandom() {
        int index = count_ < 2 ? 0 : static_cast<int>(ContainerRandom() % static_cast<uint32_t>(count_));
        return TakeAt(index);
    }

    void MoveElement(int from, int to) {
        Check(from);
        Check(to);
        T** base = slots_ + first_;
        if (from < to) std::rotate(base + from, base + from + 1, base + to + 1);
        else if (from > to) std::rotate(base + to, base + from, base + from + 1);
    }
    void RotateLeft(int k) {
        if (count_ < 2) return;
        int r = container_detail::RotationAmount(k, count_);
        if (r != 0) std::rotate(slots_ + first_, slots_ + first_ + r, slots_ + first_ + count_);
    }
    void RotateRight(int k) {
        if (count_ < 2) return;
        int r = container_detail::RotationAmount(k, count_);
        if (r != 0) std::rotate(slots_ + first_, slots_ + first_ + (count_ - r), slots_ + first_ + count_);
    }
    void Swap(int i, int j) {
        Check(i);
        Check(j);
        std::swap(slots_[first_ + i], slots_[first_ + j]);
    }
    // Sorts with a three-way comparison (compare(a, b) < 0 puts a before b); only pointers move.
    template <class Compare>
    void Sort(Compare compare) {
        std::stable_sort(slots_ + first_, slots_ + first_ + count_,
                         [&](const T* a, const T* b) { return compare(*a, *b) < 0; });
    }
    template <class U>
    int IndexOf(const U& value) const {
        for (int i = 0; i < count_; ++i)
            if (*slots_[first_ + i] == value) return i;
        return -1;
    }

    void SetCount(int n) override {
        if (n <= 0) {
            Clear();
            return;
        }
        if (n < count_) RemoveRange(n, count_ - n);
        MakeRoom(n);
        while (count_ < n) {
            slots_[first_ + count_] = new T();
            ++count_;
        }
    }
    void Clear() override {
        for (int i = 0; i < count_; ++i) delete slots_[first_ + i];
        FreeBlock(slots_);
        slots_ = nullptr;
        capacity_ = first_ = count_ = 0;
    }

private:
    void Check(int index) const {
        if (static_cast<unsigned>(index) >= static_cast<unsigned>(count_))
            ContainerIndexStop("Vector", typeid(T), index, count_ - 1);
    }
    void CheckInsert(int index) const {
        if (index < 0 || index > count_) ContainerIndexStop("Vector", typeid(T), index, count_);
    }
    void SwapContents(Vector& other) {
        std::swap(slots_, other.slots_);
        std::swap(capacity_, other.capacity_);
        std::swap(first_, other.first_);
        std::swap(count_, other.count_);
    }

    // The growth rule for n elements: a new pointer array of n + n/2 slots with the elements from slot n/4
    // when the array is too small, or when n exceeds 500 and is below a quarter of the array.
    bool NeedsNewArray(int n) const { return capacity_ < n || (n > 500 && n < capacity_ / 4); }

    // Lays the elements out from slot `start` of a pointer array of `capacity` slots, with `gap` free slots
    // before element `gapAt`. The array is a new one when capacity differs from the current one.
    void Layout(int capacity, int start, int gapAt, int gap) {
        T** head = slots_ + first_;
        T** tail = head + gapAt;
        int tailCount = count_ - gapAt;
        if (capacity != capacity_) {
            T** fresh = static_cast<T**>(CheckedAlloc(container_detail::Bytes(capacity, sizeof(T*))));
            if (gapAt > 0) std::memcpy(fresh + start, head, static_cast<size_t>(gapAt) * sizeof(T*));
            if (tailCount > 0)
                std::memcpy(fresh + start + gapAt + gap, tail, static_cast<size_t>(tailCount) * sizeof(T*));
            FreeBlock(slots_);
            slots_ = fresh;
            capacity_ = capacity;
        } else if (start < first_) {
            // Moving toward the front: the head first, so that it does not overwrite the tail.
            std::memmove(slots_ + start, head, static_cast<size_t>(gapAt) * sizeof(T*));
            std::memmove(slots_ + start + gapAt + gap, tail, static_cast<size_t>(tailCount) * sizeof(T*));
        } else {
            std::memmove(slots_ + start + gapAt + gap, tail, static_cast<size_t>(tailCount) * sizeof(T*));
            std::memmove(slots_ + start, head, static_cast<size_t>(gapAt) * sizeof(T*));
        }
        first_ = start;
    }

    // Room for n elements from first_ on (n >= count_): a new array by the growth rule, or, when the array
    // is large enough but the elements would run past its end, the free slots split evenly around them.
    void MakeRoom(int n) {
        if (NeedsNewArray(n)) Layout(n + n / 2, n / 4, count_, 0);
        else if (first_ + n > capacity_) Layout(capacity_, (capacity_ - n) / 2, count_, 0);
    }

    // Opens a free slot before element `index` (0 .. count_) and returns it; the count grows by one.
    T** OpenSlot(int index) {
        int n = count_ + 1;
        if (NeedsNewArray(n)) {
            Layout(n + n / 2, n / 4, index, 1);
        } else if ((index == 0 && first_ == 0) || (index == count_ && first_ + n > capacity_)) {
            // The end that grows is full: split the free slots evenly before and after the elements.
            Layout(capacity_, (capacity_ - n) / 2, index, 1);
        } else if (index == 0) {
            --first_;
        } else if (index < count_) {
            // Inside: shift the shorter side that has room.
            bool backRoom = first_ + n <= capacity_;
            if (backRoom && (first_ == 0 || count_ - index <= index)) {
                std::memmove(slots_ + first_ + index + 1, slots_ + first_ + index,
                             static_cast<size_t>(count_ - index) * sizeof(T*));
            } else {
                std::memmove(slots_ + first_ - 1, slots_ + first_, static_cast<size_t>(index) * sizeof(T*));
                --first_;
            }
        }
        ++count_;
        return slots_ + first_ + index;
    }

    T** slots_ = nullptr;
    int capacity_ = 0;
    int first_ = 0;
    int count_ = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Hash keys. The map hashes a key through an overloaded HashKey found by ordinary lookup; a key type of
// another header brings its own overload (String: core/string.h).

inline uint32_t HashKey(bool key) { return key ? 1u : 0u; }
inline uint32_t HashKey(char key) { return static_cast<unsigned char>(key); }
inline uint32_t HashKey(signed char key) { return static_cast<uint32_t>(key); }
inline uint32_t HashKey(unsigned char key) { return key; }
inline uint32_t HashKey(short key) { return static_cast<uint32_t>(key); }
inline uint32_t HashKey(unsigned short key) { return key; }
inline uint32_t HashKey(int key) { return static_cast<uint32_t>(key); }
inline uint32_t HashKey(unsigned key) { return key; }
inline uint32_t HashKey(long long key) {
    uint64_t v = static_cast<uint64_t>(key);
    return static_cast<uint32_t>(v) ^ static_cast<uint32_t>(v >> 32);
}
inline uint32_t HashKey(unsigned long long key) { return static_cast<uint32_t>(key) ^ static_cast<uint32_t>(key >> 32); }
inline uint32_t HashKey(long key) { return HashKey(static_cast<long long>(key)); }
inline uint32_t HashKey(unsigned long key) { return HashKey(static_cast<unsigned long long>(key)); }
// A text key hashes its bytes (not its address); a null text hashes like the empty one.
inline uint32_t HashKey(const char* key) {
    return DataChecksum(key, key ? static_cast<int>(std::strlen(key)) : 0);
}
inline uint32_t HashKey(const void* key) { return HashKey(reinterpret_cast<uintptr_t>(key)); }

// Key equality: == for most keys; texts compare their bytes.
template <class K>
bool KeysEqual(const K& a, const K& b) {
    return a == b;
}
inline bool KeysEqual(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// ---------------------------------------------------------------------------------------------------------
// The hash map List<Bucket<K,V>>: every entry sits in the chain of its bucket (its key's hash, as an
// unsigned number, modulo the bucket count) and in one list in order of insertion; iteration runs from the
// oldest entry to the newest. The owner picks the first bucket count; before every addition the automatic
// rule (AutomaticBucketCount) is applied, so chains stay short however many entries come.

template <class K, class V>
class Bucket {
public:
    Bucket() : key(), value() {}
    explicit Bucket(const K& k) : key(k), value() {}
    Bucket(const K& k, const V& v) : key(k), value(v) {}
    Bucket(const K& k, V&& v) : key(k), value(std::move(v)) {}
    Bucket(const Bucket&) = delete;
    Bucket& operator=(const Bucket&) = delete;

    // The key never changes while the entry is in a map: its place depends on it.
    const K key;
    V value;

private:
    template <class>
    friend class List;
    uint32_t hash_ = 0;
    Bucket* chainPrev_ = nullptr;
    Bucket* chainNext_ = nullptr;
    Bucket* older_ = nullptr;
    Bucket* newer_ = nullptr;
};

template <class T>
class List;  // only List<Bucket<K,V>> exists

template <class K, class V>
class List<Bucket<K, V>> final : public Container<Bucket<K, V>> {
public:
    using Entry = Bucket<K, V>;

    // A map with no buckets finds nothing; the first addition gives it buckets by the automatic rule.
    explicit List(int bucketCount = 0) {
        if (bucketCount > 0) Rebucket(bucketCount);
    }
    List(const List& other) : Container<Entry>() {
        Rebucket(other.bucketCount_);
        for (const Entry* e = other.oldest_; e; e = e->newer_) Link(new Entry(e->key, e->value), e->hash_, nullptr);
    }
    List(List&& other) noexcept : Container<Entry>() { SwapContents(other); }
    List& operator=(const List& other) {
        if (this != &other) {
            List copy(other);
            SwapContents(copy);
        }
        return *this;
    }
    List& operator=(List&& other) noexcept {
        if (this != &other) {
            Clear();
            FreeBuckets();
            SwapContents(other);
        }
        return *this;
    }
    ~List() {
        Clear();
        FreeBuckets();
    }

    int Count() const override { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    int BucketCount() const { return bucketCount_; }

    Entry* FindEntry(const K& key) {
        if (bucketCount_ <= 0) return nullptr;
        uint32_t hash = HashKey(key);
        for (Entry* e = buckets_[hash % static_cast<uint32_t>(bucketCount_)]; e; e = e->chainNext_)
            if (e->hash_ == hash && KeysEqual(e->key, key)) return e;
        return nullptr;
    }
    const Entry* FindEntry(const K& key) const { return const_cast<List*>(this)->FindEntry(key); }
    V* Find(const K& key) {
        Entry* e = FindEntry(key);
        return e ? &e->value : nullptr;
    }
    const V* Find(const K& key) const {
        const Entry* e = FindEntry(key);
        return e ? &e->value : nullptr;
    }
    bool Contains(const K& key) const { return FindEntry(key) != nullptr; }

    // Sets the value under key: replaces it when the key is present (false: nothing added), otherwise adds
    // a new, newest entry (true).
    bool Set(const K& key, const V& value) {
        PrepareToAdd();
        if (Entry* e = FindEntry(key)) {
            e->value = value;
            return false;
        }
        Add(new Entry(key, value), nullptr);
        return true;
    }
    bool Set(const K& key, V&& value) {
        PrepareToAdd();
        if (Entry* e = FindEntry(key)) {
            e->value = std::move(value);
            return false;
        }
        Add(new Entry(key, std::move(value)), nullptr);
        return true;
    }
    // The value under key, added (default-constructed) when absent.
    V& GetOrAdd(const K& key) {
        PrepareToAdd();
        if (Entry* e = FindEntry(key)) return e->value;
        Entry* e = new Entry(key);
        Add(e, nullptr);
        return e->value;
    }
    bool Remove(const K& key) {
        Entry* e = FindEntry(key);
        if (!e) return false;
        Destroy(e);
        return true;
    }

    // The automatic rule: the bucket count for n entries in c buckets. Nothing changes while n < 4c and
    // (c < 400 or c < 16n); otherwise the count becomes max(16, integer part of 1.6n).
    static int AutomaticBucketCount(int n, int c) {
        if (n < 0) n = 0;
        if (static_cast<int64_t>(n) < 4 * static_cast<int64_t>(c) && (c < 400 || c < 16 * static_cast<int64_t>(n)))
            return c;
        int64_t count = static_cast<int64_t>(n) * 8 / 5;
        return count < 16 ? 16 : static_cast<int>(count);
    }
    // Re-buckets by the automatic rule.
    void Rebucket() {
        int c = AutomaticBucketCount(count_, bucketCount_);
        if (c != bucketCount_) Rebucket(c);
    }
    // Re-buckets to an explicit count (0 or less: no buckets, nothing is found until the next addition).
    // The order of insertion is kept.
    void Rebucket(int bucketCount) {
        if (bucketCount < 0) bucketCount = 0;
        FreeBuckets();
        if (bucketCount > 0) {
            buckets_ = static_cast<Entry**>(CheckedAlloc(container_detail::Bytes(bucketCount, sizeof(Entry*))));
            std::memset(buckets_, 0, container_detail::Bytes(bucketCount, sizeof(Entry*)));
            bucketCount_ = bucketCount;
        }
        for (Entry* e = oldest_; e; e = e->newer_) {
            e->chainPrev_ = e->chainNext_ = nullptr;
            if (bucketCount_ > 0) LinkChain(e);
        }
    }

    Entry* Oldest() { return oldest_; }
    Entry* Newest() { return newest_; }

    // Container interface. A map holds each key once, so the "new default element" is the entry of the
    // default key: added (as the newest entry, or at the index) only when that key is absent.
    Entry* First(ContainerCursor& cursor) override {
        cursor.index = 0;
        cursor.node = oldest_;
        return oldest_;
    }
    Entry* Next(ContainerCursor& cursor) override {
        Entry* e = static_cast<Entry*>(cursor.node);
        ++cursor.index;
        cursor.node = e ? e->newer_ : nullptr;
        return static_cast<Entry*>(cursor.node);
    }
    Entry& ElementAt(int index) override { return *At(index); }
    void RemoveAt(int index) override { Destroy(At(index)); }
    Entry& AppendNew() override { return InsertNew(count_); }
    Entry& InsertNew(int index) override {
        if (index < 0 || index > count_) ContainerIndexStop("List", typeid(Entry), index, count_);
        K key{};
        PrepareToAdd();
        if (Entry* e = FindEntry(key)) return *e;
        Entry* e = new Entry(key);
        Add(e, index < count_ ? At(index) : nullptr);
        return *e;
    }
    // Removes the newest entries down to n; a larger n can add only the default key's entry.
    void SetCount(int n) override {
        if (n <= 0) {
            Clear();
            return;
        }
        while (count_ > n) Destroy(newest_);
        if (count_ < n) AppendNew();
    }
    void Clear() override {
        Entry* e = oldest_;
        while (e) {
            Entry* newer = e->newer_;
            delete e;
            e = newer;
        }
        oldest_ = newest_ = nullptr;
        count_ = 0;
        if (buckets_) std::memset(buckets_, 0, container_detail::Bytes(bucketCount_, sizeof(Entry*)));
    }

    // Range-for from the oldest entry to the newest.
    template <class E>
    class Iterator {
    public:
        explicit Iterator(E* e) : e_(e) {}
        E& operator*() const { return *e_; }
        E* operator->() const { return e_; }
        Iterator& operator++() {
            e_ = e_->newer_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return e_ != other.e_; }
        bool operator==(const Iterator& other) const { return e_ == other.e_; }

    private:
        E* e_;
    };
    Iterator<Entry> begin() { return Iterator<Entry>(oldest_); }
    Iterator<Entry> end() { return Iterator<Entry>(nullptr); }
    Iterator<const Entry> begin() const { return Iterator<const Entry>(oldest_); }
    Iterator<const Entry> end() const { return Iterator<const Entry>(nullptr); }

private:
    Entry* At(int index) {
        if (index < 0 || index >= count_) ContainerIndexStop("List", typeid(Entry), index, count_ - 1);
        // Walk from the nearer end of the insertion order.
        Entry* e;
        if (index < count_ / 2) {
            e = oldest_;
            for (int i = 0; i < index; ++i) e = e->newer_;
        } else {
            e = newest_;
            for (int i = count_ - 1; i > index; --i) e = e->older_;
        }
        return e;
    }
    void SwapContents(List& other) {
        std::swap(buckets_, other.buckets_);
        std::swap(bucketCount_, other.bucketCount_);
        std::swap(count_, other.count_);
        std::swap(oldest_, other.oldest_);
        std::swap(newest_, other.newest_);
    }
    void FreeBuckets() {
        FreeBlock(buckets_);
        buckets_ = nullptr;
        bucketCount_ = 0;
    }
    // Before a possible addition: the automatic rule for the count it would make. A map without buckets
    // gets them here, so that a key present in it is found and replaced rather than added twice.
    void PrepareToAdd() {
        int c = AutomaticBucketCount(count_ + 1, bucketCount_);
        if (c != bucketCount_) Rebucket(c);
    }
    void Add(Entry* e, Entry* before) { Link(e, HashKey(e->key), before); }
    // Links an entry into its chain and into the insertion order before `before` (null: as the newest).
    void Link(Entry* e, uint32_t hash, Entry* before) {
        e->hash_ = hash;
        if (bucketCount_ <= 0) Rebucket(AutomaticBucketCount(count_ + 1, 0));
        LinkChain(e);
        if (before) {
            e->newer_ = before;
            e->older_ = before->older_;
            if (before->older_) before->older_->newer_ = e;
            else oldest_ = e;
            before->older_ = e;
        } else {
            e->older_ = newest_;
            if (newest_) newest_->newer_ = e;
            else oldest_ = e;
            newest_ = e;
        }
        ++count_;
    }
    // Chains are kept newest first: a fresh key is the most likely to be asked for again.
    void LinkChain(Entry* e) {
        Entry*& head = buckets_[e->hash_ % static_cast<uint32_t>(bucketCount_)];
        e->chainPrev_ = nullptr;
        e->chainNext_ = head;
        if (head) head->chainPrev_ = e;
        head = e;
    }
    void Destroy(Entry* e) {
        // After Rebucket(0) the entries are in no chain.
        if (e->chainPrev_) e->chainPrev_->chainNext_ = e->chainNext_;
        else if (bucketCount_ > 0) buckets_[e->hash_ % static_cast<uint32_t>(bucketCount_)] = e->chainNext_;
        if (e->chainNext_) e->chainNext_->chainPrev_ = e->chainPrev_;
        if (e->older_) e->older_->newer_ = e->newer_;
        else oldest_ = e->newer_;
        if (e->newer_) e->newer_->older_ = e->older_;
        else newest_ = e->older_;
        --count_;
        delete e;
    }

    Entry** buckets_ = nullptr;
    int bucketCount_ = 0;
    int count_ = 0;
    Entry* oldest_ = nullptr;
    Entry* newest_ = nullptr;
};
