#pragma once
// Hands work from any thread to the window's thread. Once the window is gone
// nothing more is posted, so late answers from worker threads are dropped
// instead of touching a destroyed window.
#include <functional>
#include <memory>
#include <mutex>

#include <wx/frame.h>

namespace ef::shell {

class UiDispatcher {
public:
    explicit UiDispatcher(wxFrame* frame) : frame_(frame) {}

    // Runs `fn` on the window's thread with the live frame; false when the
    // window is already closed. `fn` is destroyed unrun if the window closes
    // first.
    bool post(std::function<void(wxFrame&)> fn) {
        std::lock_guard lock(mutex_);
        if (!frame_) return false;
        wxFrame* frame = frame_;
        frame->CallAfter([frame, fn = std::move(fn)] { fn(*frame); });
        return true;
    }

    // Called on the window's thread when the window goes away.
    void detach() {
        std::lock_guard lock(mutex_);
        frame_ = nullptr;
    }

private:
    std::mutex mutex_;
    wxFrame* frame_;
};

}  // namespace ef::shell
