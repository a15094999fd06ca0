/*
 * Puts the containers through the same operations and compares the elements left over, in order.
 * Templates run one set of checks on Array and Vector, and later groups cover Vector's growth
 * figures, readable type names, the fatal stop on a bad index, the hash map List<Bucket<K, V>> and
 * the shared Container interface. Tracked counts its live objects in one static counter that is
 * not reset, so a container must be destroyed before the counter is compared with 0, and a leak in
 * one check also fails those that follow.
 */
#include "core/containers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/string.h"

// At global scope, so that its name in the fatal message is just the class name.
struct ContainersTestWidget {
    int value = 0;
};

namespace containers_test_names {
// Has a type, a number and a bool as arguments, so that the name test sees how each kind is
// written, the negative number included.
template <class A, int N, bool B>
struct Inner {};
}  // namespace containers_test_names

namespace {

// Lives in the unnamed namespace to give the name test a type with the "(anonymous namespace)::"
// prefix.
struct Local {};

// Counts live objects, so that a test sees every element destroyed exactly once.
struct Tracked {
    static int live;
    int value;
    Tracked() : value(0) { ++live; }
    Tracked(int v) : value(v) { ++live; }
    Tracked(const Tracked& o) : value(o.value) { ++live; }
    // A moved-from object still exists and will be destroyed, so a move counts one up just like a
    // copy.
    Tracked(Tracked&& o) noexcept : value(o.value) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    // Assignment neither creates nor ends an object, so the defaulted operators rightly leave the
    // counter alone.
    Tracked& operator=(Tracked&&) = default;
    ~Tracked() { --live; }
    bool operator==(int v) const { return value == v; }
};
int Tracked::live = 0;

// Copies the values out by index, so a comparison covers count and order at once and a failure
// prints both lists.
template <class C>
std::vector<int> Values(const C& c) {
    std::vector<int> v;
    for (int i = 0; i < c.Count(); ++i) v.push_back(c[i].value);
    return v;
}

template <class C>
C Make(std::initializer_list<int> values) {
    C c;
    // The temporary dies at the end of this statement, so the container must hold an element of
    // its own.
    for (int v : values) c.Append(Tracked(v));
    return c;
}

// The same operations on Array and Vector, as a table.
template <class C>
void RunOperationsTable() {
    // `operation` changes a fresh container, and `expected` is what it must then hold from first
    // to last.
    struct Case {
        const char* name;
        std::function<void(C&)> operation;
        std::vector<int> expected;
    };
    // Each row starts from 0 1 2 3 4 5. "insert own element" passes a reference into the container
    // itself, so its value must survive the shifting of the elements. A range that runs past the
    // end is cut there: from 4, only 2 of the 10 are removed. Rotation amounts are taken modulo
    // the count, 8 mod 6 = 2, and a negative amount turns the other way.
    const std::vector<Case> cases = {
        {"append", [](C& c) { c.Append(Tracked(6)); }, {0, 1, 2, 3, 4, 5, 6}},
        {"insert front", [](C& c) { c.Insert(0, Tracked(9)); }, {9, 0, 1, 2, 3, 4, 5}},
        {"insert middle", [](C& c) { c.Insert(2, Tracked(9)); }, {0, 1, 9, 2, 3, 4, 5}},
        {"insert at end", [](C& c) { c.Insert(6, Tracked(9)); }, {0, 1, 2, 3, 4, 5, 9}},
        {"insert own element", [](C& c) { c.Insert(1, c[4]); }, {0, 4, 1, 2, 3, 4, 5}},
        {"insert new", [](C& c) { c.InsertNew(3).value = 7; }, {0, 1, 2, 7, 3, 4, 5}},
        {"remove at", [](C& c) { c.RemoveAt(1); }, {0, 2, 3, 4, 5}},
        {"remove last", [](C& c) { c.RemoveAt(5); }, {0, 1, 2, 3, 4}},
        {"remove range", [](C& c) { c.RemoveRange(1, 3); }, {0, 4, 5}},
        {"remove range cut", [](C& c) { c.RemoveRange(4, 10); }, {0, 1, 2, 3}},
        {"remove range none", [](C& c) { c.RemoveRange(6, 2); }, {0, 1, 2, 3, 4, 5}},
        {"move forward", [](C& c) { c.MoveElement(1, 4); }, {0, 2, 3, 4, 1, 5}},
        {"move backward", [](C& c) { c.MoveElement(4, 1); }, {0, 4, 1, 2, 3, 5}},
        {"move to itself", [](C& c) { c.MoveElement(2, 2); }, {0, 1, 2, 3, 4, 5}},
        {"rotate left 2", [](C& c) { c.RotateLeft(2); }, {2, 3, 4, 5, 0, 1}},
        {"rotate right 2", [](C& c) { c.RotateRight(2); }, {4, 5, 0, 1, 2, 3}},
        {"rotate left 8 (mod 6)", [](C& c) { c.RotateLeft(8); }, {2, 3, 4, 5, 0, 1}},
        {"rotate right 6", [](C& c) { c.RotateRight(6); }, {0, 1, 2, 3, 4, 5}},
        {"rotate left -1", [](C& c) { c.RotateLeft(-1); }, {5, 0, 1, 2, 3, 4}},
        {"swap", [](C& c) { c.Swap(0, 5); }, {5, 1, 2, 3, 4, 0}},
        {"set count down", [](C& c) { c.SetCount(2); }, {0, 1}},
        {"set count up", [](C& c) { c.SetCount(8); }, {0, 1, 2, 3, 4, 5, 0, 0}},
        {"set count negative", [](C& c) { c.SetCount(-3); }, {}},
        {"clear", [](C& c) { c.Clear(); }, {}},
        {"append new", [](C& c) { c.AppendNew().value = 8; }, {0, 1, 2, 3, 4, 5, 8}},
        {"take at", [](C& c) { EXPECT_EQ(c.TakeAt(2).value, 2); }, {0, 1, 3, 4, 5}},
        {"sort descending",
         [](C& c) { c.Sort([](const Tracked& a, const Tracked& b) { return b.value - a.value; }); },
         {5, 4, 3, 2, 1, 0}},
        // Equal keys keep their order: sorting by value / 2 leaves each pair as it was.
        {"sort stable",
         [](C& c) {
             // Gives 1 0 2 3 4 5 with the keys 0 0 1 1 2 2. A stable sort must leave 1 before 0;
             // an unstable one could put them back.
             c.Swap(0, 1);
             c.Sort([](const Tracked& a, const Tracked& b) { return a.value / 2 - b.value / 2; });
         },
         {1, 0, 2, 3, 4, 5}},
    };
    for (const Case& test : cases) {
        {
            // The inner block ends the container's life before the counter is read below.
            C c = Make<C>({0, 1, 2, 3, 4, 5});
            test.operation(c);
            EXPECT_EQ(Values(c), test.expected) << test.name;
        }
        EXPECT_EQ(Tracked::live, 0) << test.name;
    }

    C one = Make<C>({7});
    // With a single element each rotation comes down to nothing, since any amount modulo 1 is 0.
    one.RotateLeft(1);
    one.RotateRight(3);
    EXPECT_EQ(Values(one), std::vector<int>{7});
    EXPECT_EQ(one.IndexOf(7), 0);
    EXPECT_EQ(one.IndexOf(8), -1);
    // One element leaves no choice, so the result is certain without a seed.
    EXPECT_EQ(one.TakeRandom().value, 7);
    EXPECT_EQ(one.Count(), 0);
    C empty;
    // The count is 0 here, so the amount must not be taken modulo the count.
    empty.RotateLeft(3);
    empty.Sort([](const Tracked&, const Tracked&) { return 0; });
    EXPECT_EQ(empty.Count(), 0);
}

TEST(ContainersTest, ArrayOperations) {
    RunOperationsTable<Array<Tracked>>();
}

TEST(ContainersTest, VectorOperations) {
    RunOperationsTable<Vector<Tracked>>();
}

template <class C>
void CheckTakeRandom() {
    // A fixed seed makes the draws the same on every run, so a failure can be repeated.
    SeedContainerRandom(12345);
    C c = Make<C>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    std::vector<bool> seen(10, false);
    for (int left = 10; left > 0; --left) {
        int v = c.TakeRandom().value;
        // Stops before `seen` is indexed with a value outside its ten entries.
        ASSERT_TRUE(v >= 0 && v < 10);
        // Ten draws, each in range and none seen before, mean that every element came out exactly
        // once.
        EXPECT_FALSE(seen[static_cast<size_t>(v)]) << v;
        seen[static_cast<size_t>(v)] = true;
        EXPECT_EQ(c.Count(), left - 1);
    }
}

TEST(ContainersTest, TakeRandomTakesEachElementOnce) {
    CheckTakeRandom<Array<Tracked>>();
    CheckTakeRandom<Vector<Tracked>>();
    EXPECT_EQ(Tracked::live, 0);
}

template <class C>
void CheckCopies() {
    C a = Make<C>({1, 2, 3});
    C b = a;
    // Changes an element and the length of the copy; neither may show in `a`.
    b[0].value = 10;
    b.Append(Tracked(4));
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Values(b), (std::vector<int>{10, 2, 3, 4}));
    a = b;
    EXPECT_EQ(Values(a), (std::vector<int>{10, 2, 3, 4}));
    C c = std::move(a);
    // The containers promise that a moved-from one is empty, which is more than the language asks
    // of a moved-from object.
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(Values(c), (std::vector<int>{10, 2, 3, 4}));
    c = c;  // self-assignment keeps the elements
    EXPECT_EQ(c.Count(), 4);
}

TEST(ContainersTest, CopiesAreIndependentAndOwnTheirElements) {
    CheckCopies<Array<Tracked>>();
    CheckCopies<Vector<Tracked>>();
    // The containers were locals of the two calls and are gone by now, so anything still counted
    // has leaked.
    EXPECT_EQ(Tracked::live, 0);
}

TEST(ContainersTest, ManyElementsAtBothEnds) {
    Array<std::string> array;
    Vector<std::string> vector;
    std::vector<std::string> expected;
    for (int i = 0; i < 2000; ++i) {
        std::string s = "item " + std::to_string(i);
        array.Append(s);
        // Odd numbers go to the end and even ones to the front, so the Vector grows in both
        // directions and ends as 1998, 1996, ... 0, 1, 3, ... 1999.
        if (i % 2) vector.Append(s);
        else vector.Insert(0, s);
    }
    for (int i = 0; i < 2000; i += 2) expected.insert(expected.begin(), "item " + std::to_string(i));
    for (int i = 1; i < 2000; i += 2) expected.push_back("item " + std::to_string(i));
    ASSERT_EQ(vector.Count(), 2000);
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(array[i], "item " + std::to_string(i));
        ASSERT_EQ(vector[i], expected[static_cast<size_t>(i)]) << i;
    }
    // Element addresses in a Vector survive insertions around them.
    const std::string* kept = &vector[1000];
    // Each insertion moves the index up by one, 1000 + 500 = 1500. The pointer array may be
    // reallocated on the way, but the strings it points to stay where they are.
    for (int i = 0; i < 500; ++i) vector.Insert(0, "front");
    EXPECT_EQ(&vector[1500], kept);
}

// The pointer array of a Vector: n + n/2 slots from slot n/4 when it must grow; re-centred when the
// elements would run past its end; reallocated smaller when more than 500 elements fill under a quarter.
TEST(ContainersTest, VectorGrowthRule) {
    Vector<int> v;
    struct Step {
        int count;
        int capacity;
        int firstSlot;
    };
    // n is the count after the append. For 7 that gives 7 + 3 = 10 slots from slot 7 / 4 = 1. The
    // elements then reach the last slot with the 9th, and the 10th forces the re-centring.
    const Step appends[] = {
        {1, 1, 0},  // 1 + 0
        {2, 3, 0},  // 2 + 1, from slot 0
        {3, 3, 0},
        {4, 6, 1},  // 4 + 2, from slot 1
        {5, 6, 1},
        {6, 6, 0},  // would run past the end: the 0 free slots split evenly
        {7, 10, 1},
        {10, 10, 0},  // the 10th: re-centred at (10 - 10) / 2
        {11, 16, 2},
    };
    for (const Step& step : appends) {
        while (v.Count() < step.count) v.Append(v.Count());
        EXPECT_EQ(v.Capacity(), step.capacity) << step.count;
        EXPECT_EQ(v.FirstSlot(), step.firstSlot) << step.count;
    }
    // Front insertions use the free slots before the first element; with none left the elements re-centre.
    v.Insert(0, -1);
    v.Insert(0, -2);
    // The first element stood at slot 2, and each of the two insertions took one free slot, so
    // nothing was moved or reallocated.
    EXPECT_EQ(v.FirstSlot(), 0);
    EXPECT_EQ(v.Capacity(), 16);
    v.Insert(0, -3);  // 14 elements: (16 - 14) / 2 = 1
    EXPECT_EQ(v.FirstSlot(), 1);
    EXPECT_EQ(v[0], -3);
    // Three in front and the eleven from 0 to 10 make 14, so the last one appended is at index 13.
    EXPECT_EQ(v[13], 10);

    Vector<int> big;
    big.SetCount(10000);
    // 10000 + 5000 slots, with the first element at 10000 / 4.
    EXPECT_EQ(big.Capacity(), 15000);
    EXPECT_EQ(big.FirstSlot(), 2500);
    big.SetCount(4000);  // not below a quarter (3750): kept
    EXPECT_EQ(big.Capacity(), 15000);
    big.SetCount(600);
    // 600 is above 500 and below 15000 / 4 = 3750, so the array is made anew with 600 + 300 slots,
    // starting at 600 / 4 = 150.
    EXPECT_EQ(big.Capacity(), 900);
    EXPECT_EQ(big.FirstSlot(), 150);
    big.SetCount(0);
    // Emptying is a case of its own: 0 is not above 500, yet the array is given up.
    EXPECT_EQ(big.Capacity(), 0);
}

TEST(ContainersTest, TypeNames) {
    char name[256];
    struct Case {
        // A reference, because type_info cannot be copied; the objects typeid yields last until
        // the program ends.
        const std::type_info& type;
        const char* expected;
    };
    // The spellings "char const*" and "std::__cxx11::basic_string" belong to the compiler's name
    // scheme and to libstdc++, so another toolchain or library would need other expectations.
    // Nested closing brackets are expected without a blank between them.
    const Case cases[] = {
        {typeid(int), "int"},
        {typeid(unsigned char), "unsigned char"},
        {typeid(String), "String"},
        {typeid(ContainersTestWidget), "ContainersTestWidget"},
        {typeid(Local), "(anonymous namespace)::Local"},
        {typeid(const char*), "char const*"},
        {typeid(Bucket<int, String>), "Bucket<int, String>"},
        {typeid(Bucket<String, String>), "Bucket<String, String>"},
        {typeid(List<Bucket<String, String>>), "List<Bucket<String, String>>"},
        {typeid(Vector<Vector<String*>>), "Vector<Vector<String*>>"},
        {typeid(containers_test_names::Inner<String, -5, true>),
         "containers_test_names::Inner<String, -5, true>"},
        {typeid(std::string), "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char>>"},
    };
    for (const Case& c : cases) EXPECT_STREQ(ReadableTypeName(c.type, name, sizeof name), c.expected);
    // A small area cuts the name cleanly.
    char small[5];
    // Five bytes hold four letters and the terminating NUL.
    EXPECT_STREQ(ReadableTypeName(typeid(ContainersTestWidget), small, sizeof small), "Cont");
}

// Death tests match what the child process writes to stderr. The brackets mark both ends of the
// message, so the patterns can tell that nothing stands before or after it.
void PrintText(const char* text) {
    std::fprintf(stderr, "[%s]\n", text);
}

// A function of its own because the preprocessor does not let braces protect a comma: `{1, 2}`
// written inside EXPECT_EXIT would be split into two macro arguments. MapElementPastEnd has the
// same reason in its template arguments.
void InsertPastEnd() {
    SetFatalStopCallback(PrintText);
    Array<int> a{1, 2};
    // With two elements the positions 0 to 2 are valid for an insertion, 2 being the end, so 3 is
    // the first bad one.
    a.Insert(3, 0);
}

void MapElementPastEnd() {
    SetFatalStopCallback(PrintText);
    List<Bucket<int, int>> map(4);
    map.Set(1, 1);
    // One entry has only index 0, so 1 lies just past the end; the index counts entries and is not
    // a key.
    map.ElementAt(1);
}

TEST(ContainersDeathTest, IndexOutsideStops) {
    // The block runs in a child process, so the callback and the exit with code 1 do not touch the
    // other tests.
    EXPECT_EXIT(
        {
            SetFatalStopCallback(PrintText);
            Vector<String> v;
            v.Append("one");
            v.Append("two");
            v.Append("three");
            v[3].Append('!');
        },
        testing::ExitedWithCode(1), "\\[Vector<String>\\[3\\]\r\nmax_index = 2\\]");
    // An empty Vector reports max_index -1, the count minus one, and a negative index is caught as
    // well.
    EXPECT_EXIT(
        {
            SetFatalStopCallback(PrintText);
            Vector<ContainersTestWidget> v;
            v[-1].value = 1;
        },
        testing::ExitedWithCode(1), "\\[Vector<ContainersTestWidget>\\[-1\\]\r\nmax_index = -1\\]");
    // The limit is 2 and not 1, because an insertion may also go behind the last element.
    EXPECT_EXIT(InsertPastEnd(), testing::ExitedWithCode(1), "\\[Array<int>\\[3\\]\r\nmax_index = 2\\]");
    EXPECT_EXIT(MapElementPastEnd(), testing::ExitedWithCode(1),
                "\\[List<Bucket<int, int>>\\[1\\]\r\nmax_index = 0\\]");
}

// ---------------------------------------------------------------------------------------------------------
// The hash map.

template <class K, class V>
std::vector<std::pair<K, V>> Entries(const List<Bucket<K, V>>& map) {
    std::vector<std::pair<K, V>> v;
    // Iteration runs from the oldest entry to the newest, so comparing the result also checks the
    // insertion order.
    for (const auto& e : map) v.emplace_back(e.key, e.value);
    return v;
}

TEST(MapTest, InsertionOrderAndReplace) {
    List<Bucket<int, std::string>> map(3);
    // Set returns true for a new key and false when it replaced the value of a key already there.
    EXPECT_TRUE(map.Set(30, "thirty"));
    EXPECT_TRUE(map.Set(1, "one"));
    EXPECT_TRUE(map.Set(4, "four"));  // same bucket as 1 (and 30 % 3 == 0)
    EXPECT_TRUE(map.Set(7, "seven"));
    EXPECT_FALSE(map.Set(1, "ONE"));  // replaced in place: the entry keeps its age
    using E = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(Entries(map), (E{{30, "thirty"}, {1, "ONE"}, {4, "four"}, {7, "seven"}}));
    EXPECT_TRUE(map.Remove(4));
    EXPECT_FALSE(map.Remove(4));
    EXPECT_TRUE(map.Set(4, "new four"));  // a removed key comes back as the newest
    EXPECT_EQ(Entries(map), (E{{30, "thirty"}, {1, "ONE"}, {7, "seven"}, {4, "new four"}}));
    ASSERT_NE(map.Find(7), nullptr);
    EXPECT_EQ(*map.Find(7), "seven");
    EXPECT_EQ(map.Find(10), nullptr);  // same bucket as 7, 4 and 1, not present
    // A missing key is added with a default value, here the empty string; the next line then
    // reaches that same entry.
    EXPECT_EQ(map.GetOrAdd(10), "");
    map.GetOrAdd(10) = "ten";
    // 30, 1, 7, 4 and 10: the two GetOrAdd calls added only one entry.
    EXPECT_EQ(map.Count(), 5);
    EXPECT_EQ(map.Newest()->value, "ten");
    EXPECT_EQ(map.Oldest()->key, 30);
}

TEST(MapTest, NoBucketsFindsNothing) {
    List<Bucket<int, int>> map;
    EXPECT_EQ(map.BucketCount(), 0);
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_FALSE(map.Remove(0));
    EXPECT_TRUE(map.Set(5, 50));  // the first addition gives it buckets
    EXPECT_EQ(map.BucketCount(), 16);
    // With 0 buckets the entries stay in the list but belong to no chain, so Find misses a key
    // that Count still includes.
    map.Rebucket(0);
    EXPECT_EQ(map.Find(5), nullptr);
    EXPECT_EQ(map.Count(), 1);
    map.RemoveAt(0);  // entries outside any chain can still go
    EXPECT_EQ(map.Count(), 0);
    map.Set(5, 51);
    map.Set(6, 61);
    map.Rebucket(0);
    EXPECT_FALSE(map.Set(6, 62));  // present though not findable: replaced, not added twice
    EXPECT_EQ(map.Count(), 2);
    map.Rebucket(0);
    // Adding a new key to a map without buckets builds them again and chains the older entries
    // too, which is why 5 can be found on the next line.
    EXPECT_TRUE(map.Set(7, 71));
    EXPECT_EQ(*map.Find(5), 51);
    EXPECT_EQ((Entries(map)), (std::vector<std::pair<int, int>>{{5, 51}, {6, 62}, {7, 71}}));
}

TEST(MapTest, AutomaticBucketCountRule) {
    struct Case {
        int entries;
        int buckets;
        int expected;
    };
    // The table grows once the entries reach 4 times the buckets: 63 in 16 stay, 64 do not. It
    // shrinks when the buckets reach 16 times the entries, but 3 in 399 is kept although 399 is
    // far above 48, while 25 in 400 shrinks. The new count is 1.6 times the entries and at least
    // 16: 5 entries would give 8 and get 16.
    const Case cases[] = {
        {0, 0, 16},     {1, 0, 16},     {10, 16, 16},     {63, 16, 16},  {64, 16, 102},  // 1.6 * 64 = 102.4
        {159, 40, 40},  {160, 40, 256}, {1599, 400, 400}, {26, 400, 400},  // 400 < 16 * 26
        {25, 400, 40},  // 400 >= 16 * 25: shrinks to 1.6 * 25
        {24, 400, 38},  // 1.6 * 24 = 38.4
        {5, 1000, 16},  {1000, 100, 1600}, {3, 399, 399},
    };
    using Map = List<Bucket<int, int>>;
    for (const Case& c : cases)
        EXPECT_EQ(Map::AutomaticBucketCount(c.entries, c.buckets), c.expected) << c.entries << " in " << c.buckets;
}

TEST(MapTest, RebucketingKeepsEntriesAndOrder) {
    List<Bucket<int, int>> map(40);
    // 159 is one short of 4 * 40, so the bucket count must not have changed yet. The keys are
    // multiples of 7 from 0 up, which leaves -1 free as a new key.
    for (int i = 0; i < 159; ++i) map.Set(i * 7, i);
    EXPECT_EQ(map.BucketCount(), 40);
    map.Set(-1, 159);  // the 160th entry: 160 >= 4 * 40
    EXPECT_EQ(map.BucketCount(), 256);
    // A count given outright is used as it is, even though the automatic rule would want more for
    // 160 entries.
    map.Rebucket(3);
    EXPECT_EQ(map.BucketCount(), 3);
    for (int i = 0; i < 159; ++i) ASSERT_NE(map.Find(i * 7), nullptr) << i;
    int expected = 0;
    // The values were given out in order of insertion, 0 to 159, so counting along proves that no
    // rebucketing changed the order.
    for (const auto& e : map) EXPECT_EQ(e.value, expected++);
    map.Rebucket();  // 160 entries in 3 buckets: 256
    EXPECT_EQ(map.BucketCount(), 256);
    EXPECT_EQ(*map.Find(-1), 159);
}

TEST(MapTest, TextKeys) {
    List<Bucket<const char*, int>> map(8);
    // Two arrays instead of two literals, because the compiler may store equal literals at one
    // address and the test needs two.
    char first[] = "alpha";
    char second[] = "alpha";
    EXPECT_TRUE(map.Set(first, 1));
    EXPECT_FALSE(map.Set(second, 2));  // same bytes, other address: the same key
    EXPECT_EQ(*map.Find("alpha"), 2);
    EXPECT_EQ(map.Find("Alpha"), nullptr);
    // The length is 5, so the terminating NUL is not part of the hash.
    EXPECT_EQ(HashKey("alpha"), DataChecksum("alpha", 5));
    EXPECT_EQ(HashKey(static_cast<const char*>(nullptr)), kChecksumStart);
    map.Set(nullptr, 3);  // a null text is the empty key
    EXPECT_EQ(*map.Find(""), 3);

    List<Bucket<unsigned char, unsigned>> bytes(4);
    bytes.Set(200, 1);
    bytes.Set(4, 2);
    EXPECT_EQ(*bytes.Find(200), 1u);
    List<Bucket<bool, int>> flags(2);
    flags.Set(true, 1);
    flags.Set(false, 0);
    EXPECT_EQ(*flags.Find(true), 1);
}

// String keys compare by length and bytes, case-sensitively; their hash is the checksum of the bytes.
TEST(MapTest, StringKeys) {
    List<Bucket<String, String>> map(40);
    EXPECT_TRUE(map.Set("C:\\Program Files", "first"));
    EXPECT_TRUE(map.Set("C:\\PROGRAM FILES", "second"));
    // A key that is only the beginning of another is still a key of its own.
    EXPECT_TRUE(map.Set("C:\\Program File", "third"));
    EXPECT_FALSE(map.Set(String("C:\\Program Files"), "replaced"));
    EXPECT_EQ(map.Count(), 3);
    const String* found = map.Find("C:\\Program Files");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, "replaced");
    EXPECT_EQ(map.Find("c:\\program files"), nullptr);
    std::vector<std::string> order;
    for (const auto& e : map) order.emplace_back(e.value.Text());
    // "replaced" comes first because replacing a value leaves the entry in its place.
    EXPECT_EQ(order, (std::vector<std::string>{"replaced", "second", "third"}));
    EXPECT_EQ(HashKey(String("abcde")), DataChecksum("abcde", 5));
}

TEST(MapTest, CopyAndOwnership) {
    {
        List<Bucket<int, Tracked>> map(4);
        for (int i = 0; i < 20; ++i) map.Set(i, Tracked(i));
        List<Bucket<int, Tracked>> copy = map;
        // The copy has its own entries, so a change to the original afterwards must not reach it.
        map.Set(3, Tracked(33));
        EXPECT_EQ(copy.Find(3)->value, 3);
        EXPECT_EQ(copy.Count(), 20);
        int expected = 0;
        for (const auto& e : copy) EXPECT_EQ(e.key, expected++);
        // Assignment drops the entries of `map`, 33 among them, and takes over the old value 3.
        map = copy;
        EXPECT_EQ(map.Find(3)->value, 3);
        map.Clear();
        EXPECT_EQ(map.Count(), 0);
        EXPECT_EQ(map.Find(3), nullptr);
        // `map` is empty, so the 20 objects left are the elements of `copy`; more would mean that
        // replaced, assigned or cleared ones were not destroyed.
        EXPECT_EQ(Tracked::live, 20);
    }
    EXPECT_EQ(Tracked::live, 0);
}

// ---------------------------------------------------------------------------------------------------------
// One algorithm over the shared interface works on every container.

template <class T>
int CountThrough(Container<T>& c) {
    // The cursor holds the position between calls, so First must come before Next. A null pointer
    // ends the loop, and First already returns it for an empty container.
    ContainerCursor cursor;
    int n = 0;
    for (T* e = c.First(cursor); e; e = c.Next(cursor)) ++n;
    return n;
}

int SumThrough(Container<int>& c) {
    ContainerCursor cursor;
    int sum = 0;
    for (int* e = c.First(cursor); e; e = c.Next(cursor)) sum += *e;
    return sum;
}

// Each step works on the result of the one before, so their order matters. The container must come
// in empty, or SetCount would keep old values where zeros are expected.
void Reshape(Container<int>& c) {
    c.SetCount(3);           // 0 0 0
    c.ElementAt(1) = 5;      // 0 5 0
    c.InsertNew(0) = 7;      // 7 0 5 0
    c.AppendNew() = 9;       // 7 0 5 0 9
    c.RemoveAt(1);           // 7 5 0 9
}

TEST(ContainersTest, SharedInterface) {
    Array<int> array;
    Vector<int> vector;
    // The casts give both pointers one common type, without which the braced list has no type to
    // deduce.
    for (Container<int>* c : {static_cast<Container<int>*>(&array), static_cast<Container<int>*>(&vector)}) {
        Reshape(*c);
        EXPECT_EQ(c->Count(), 4);
        // 7 + 5 + 0 + 9 = 21.
        EXPECT_EQ(SumThrough(*c), 21);
        EXPECT_EQ(c->ElementAt(3), 9);
        c->Clear();
        EXPECT_EQ(CountThrough(*c), 0);
    }

    List<Bucket<int, int>> map(4);
    map.Set(3, 30);
    map.Set(1, 10);
    map.Set(2, 20);
    // The same map seen through the interface: changes made with `c` are read back with `map`
    // below.
    Container<Bucket<int, int>>& c = map;
    EXPECT_EQ(CountThrough(c), 3);
    // The index follows the order of insertion, 3, 1, 2, and not the order of the keys.
    EXPECT_EQ(c.ElementAt(1).key, 1);
    c.RemoveAt(0);
    EXPECT_EQ(c.ElementAt(0).key, 1);
    // The map's new default element is the entry of the default key, added only once.
    c.InsertNew(0).value = 99;
    EXPECT_EQ(c.ElementAt(0).key, 0);
    // Key 0 is already there, so AppendNew returns that entry at index 0 and adds nothing at the
    // end.
    EXPECT_EQ(&c.AppendNew(), &c.ElementAt(0));
    EXPECT_EQ(c.Count(), 3);
    // Keeps the first entry, key 0, and drops 1 and 2. They must leave their chains as well, or
    // Find(1) would reach a destroyed entry.
    c.SetCount(1);
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(*map.Find(0), 99);
    EXPECT_EQ(map.Find(1), nullptr);
    c.Clear();
    EXPECT_EQ(CountThrough(c), 0);
}

}  // namespace
