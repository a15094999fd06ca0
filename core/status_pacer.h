// Paces the repaints of a status line that a stage sets once per file: a text is shown at once when a frame
// has passed since the last one was shown; otherwise it waits, the next text replaces a waiting one, and the
// latest waiting text is shown by the first call after the frame has passed (or when the stage asks for it
// before a slow step). A stage slower than one file per frame thus still shows every file's name; a faster one
// repaints once per frame instead of once per file.
#pragma once

#include <cstdint>

// One frame at 60 repaints a second, in milliseconds.
constexpr uint32_t kStatusFrameMs = 16;

class StatusPacer {
public:
    explicit StatusPacer(uint32_t frameMs = kStatusFrameMs) : frame_(frameMs) {}

    // A new text at `now` (a millisecond tick that may wrap): true when it is to be shown now; otherwise it
    // waits.
    bool Offer(uint32_t now) {
        waiting_ = true;
        return Due(now);
    }
    // True when a waiting text is to be shown at `now`.
    bool Due(uint32_t now) const { return waiting_ && (!shownOnce_ || now - shownAt_ >= frame_); }
    bool Waiting() const { return waiting_; }
    // The waiting text (or one set directly, past the pacing) was shown at `now`.
    void Shown(uint32_t now) {
        waiting_ = false;
        shownOnce_ = true;
        shownAt_ = now;
    }

private:
    uint32_t frame_;
    uint32_t shownAt_ = 0;
    bool shownOnce_ = false;
    bool waiting_ = false;
};
