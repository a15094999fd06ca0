// The build's progress line on a terminal: bytes compressed of the total, the rate and the time left, rewritten
// in place on standard error. Nothing is printed when it is not shown (not a terminal, or --quiet).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

class ProgressLine {
public:
    explicit ProgressLine(bool shown);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool Shown() const { return shown_; }
    // May be called from any thread; the line is redrawn at most five times a second, and at the end.
    void Update(uint64_t done, uint64_t total);
    // Clears the line, so that what follows starts on an empty line.
    void Finish();

    // The line's text, for a state of the work (also used by the tests).
    static std::string Text(uint64_t done, uint64_t total, double seconds);

private:
    bool shown_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawn_;
    size_t width_ = 0;
};
