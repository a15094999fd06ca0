#include "core/status_pacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds one text per step at the given times (ms) and returns the texts that would be painted, with a final
// flush as the stage does at its end.
std::vector<std::string> Painted(const std::vector<std::pair<uint32_t, std::string>>& offers, uint32_t end) {
    StatusPacer pacer;
    std::vector<std::string> painted;
    std::string waiting;
    for (const auto& [at, text] : offers) {
        waiting = text;
        if (pacer.Offer(at)) {
            painted.push_back(waiting);
            pacer.Shown(at);
        }
    }
    if (pacer.Waiting()) {
        painted.push_back(waiting);
        pacer.Shown(end);
    }
    return painted;
}

TEST(StatusPacer, SlowStageShowsEveryTextFastStageOnePerFrame) {
    // One file every 20 ms: slower than a frame, every name is shown.
    EXPECT_EQ(Painted({{0, "a"}, {20, "b"}, {40, "c"}, {60, "d"}}, 61),
              (std::vector<std::string>{"a", "b", "c", "d"}));
    // One file a millisecond: the first at once, then the latest text once per frame, and the last at the end.
    std::vector<std::pair<uint32_t, std::string>> fast;
    for (uint32_t t = 0; t < 50; ++t) fast.push_back({t, std::to_string(t)});
    EXPECT_EQ(Painted(fast, 50), (std::vector<std::string>{"0", "16", "32", "48", "49"}));
}

TEST(StatusPacer, WaitingTextIsDueAfterAFrameAndTheTickMayWrap) {
    StatusPacer pacer(16);
    const uint32_t start = 0xFFFFFFF8u;  // eight milliseconds before the tick wraps
    EXPECT_TRUE(pacer.Offer(start));
    pacer.Shown(start);
    EXPECT_FALSE(pacer.Due(start + 100));  // nothing waits
    EXPECT_FALSE(pacer.Offer(start + 5));
    EXPECT_TRUE(pacer.Waiting());
    EXPECT_FALSE(pacer.Due(start + 15));
    EXPECT_TRUE(pacer.Due(start + 16));  // past the wrap
    pacer.Shown(start + 16);
    EXPECT_FALSE(pacer.Waiting());
}

}  // namespace
