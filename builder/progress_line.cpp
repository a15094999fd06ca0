/*
 * Turns byte counts and elapsed time into one line of text and redraws it over the previous one on
 * standard error. Update remembers the width it drew, the next Update pads with blanks up to it,
 * and Finish wipes that many columns. Update takes the lock but Finish does not, so call Finish
 * after the last Update has returned.
 */
#include "builder/progress_line.h"

#include <cstdio>

namespace {

std::string Megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

std::string Duration(double seconds) {
    // Adding 0.5 rounds to the nearest second: 59.6 becomes 60 and prints as "1:00", while 3725
    // prints as "1:02:05".
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

}  // namespace

ProgressLine::ProgressLine(bool shown) : shown_(shown), start_(std::chrono::steady_clock::now()) {}

std::string ProgressLine::Text(uint64_t done, uint64_t total, double seconds) {
    std::string line = "compressing " + Megabytes(done) + " of " + Megabytes(total) + " MB";
    if (total > 0) line += " (" + std::to_string(done * 100 / total) + "%)";
    // A rate over less than a second (the small installation data block first) would promise nonsense.
    if (seconds >= 1 && done > 0) {
        const double rate = static_cast<double>(done) / seconds;
        line += ", " + Megabytes(static_cast<uint64_t>(rate)) + " MB/s";
        if (done < total) line += ", " + Duration(static_cast<double>(total - done) / rate) + " left";
    }
    return line;
}

void ProgressLine::Update(uint64_t done, uint64_t total) {
    if (!shown_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // The call with done equal to total passes this throttle, so the finished state is drawn
    // however recent the last redraw was.
    if (done < total && now - drawn_ < std::chrono::milliseconds(200)) return;
    drawn_ = now;
    std::string line = Text(done, total, std::chrono::duration<double>(now - start_).count());
    // Blanks cover what a longer earlier line left.
    const size_t width = line.size();
    if (width < width_) line.append(width_ - width, ' ');
    width_ = width;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

void ProgressLine::Finish() {
    if (!shown_ || width_ == 0) return;
    std::fprintf(stderr, "\r%s\r", std::string(width_, ' ').c_str());
    std::fflush(stderr);
    width_ = 0;
}
