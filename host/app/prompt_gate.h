// What a page may put in front of the person on its own call: a pop-up menu,
// a save dialog. Both take the keyboard and the pointer while they are open,
// so a page that asked again and again could keep the person from every other
// program. One is open at a time, and after one has closed another opens only
// on a fresh press of the person's in the program, or once a quiet spell has
// passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace kelvora {

class PromptGate {
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { allowed, already_open, too_soon };

    // `quiet`: how long after a close a request without a press is refused;
    // none: always, until the person presses something.
    explicit PromptGate(std::optional<Clock::duration> quiet) : quiet_(quiet) {}

    // `presses`: the shell's count of the person's presses so far.
    Verdict check(uint64_t presses, Clock::time_point now) const {
        if (open_) return Verdict::already_open;
        if (!closed_) return Verdict::allowed;
        if (presses != closed_->presses) return Verdict::allowed;
        if (quiet_ && now - closed_->at >= *quiet_) return Verdict::allowed;
        return Verdict::too_soon;
    }
    void opened() {
        open_ = true;
        closed_.reset();
    }
    // `keep_quiet`: whether the close starts a quiet spell (a cancelled
    // dialog does; a saved file does not).
    void closed(uint64_t presses, Clock::time_point now, bool keep_quiet = true) {
        open_ = false;
        if (keep_quiet)
            closed_ = Closed{presses, now};
        else
            closed_.reset();
    }
    bool is_open() const { return open_; }

private:
    struct Closed {
        uint64_t presses;
        Clock::time_point at;
    };
    std::optional<Clock::duration> quiet_;
    bool open_ = false;
    std::optional<Closed> closed_;
};

}  // namespace kelvora
