#include <windows.h>
#include <shobjidl.h>

#include "platform/taskbar_progress.h"

namespace carrowen::platform {
namespace {

// ITaskbarList3 on the window's button; COM is already set up on the window's thread.
class TaskbarButtonProgress : public TaskbarProgress {
public:
    explicit TaskbarButtonProgress(HWND window) : window_(window) {
        if (!window_) return;  // no button to show anything on
        void* list = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ITaskbarList3, &list))) {
            list_ = static_cast<ITaskbarList3*>(list);
            if (FAILED(list_->HrInit())) release();
        }
    }
    ~TaskbarButtonProgress() override {
        if (list_) list_->SetProgressState(window_, TBPF_NOPROGRESS);
        release();
    }
    TaskbarButtonProgress(const TaskbarButtonProgress&) = delete;
    TaskbarButtonProgress& operator=(const TaskbarButtonProgress&) = delete;

    void show(TaskbarMode mode, double fraction) override {
        if (!list_) return;
        switch (mode) {
            case TaskbarMode::none: list_->SetProgressState(window_, TBPF_NOPROGRESS); return;
            case TaskbarMode::indeterminate: list_->SetProgressState(window_, TBPF_INDETERMINATE); return;
            case TaskbarMode::normal: list_->SetProgressState(window_, TBPF_NORMAL); break;
            case TaskbarMode::paused: list_->SetProgressState(window_, TBPF_PAUSED); break;
        }
        constexpr ULONGLONG SCALE = 10000;
        // A negative or NaN fraction would make the conversion undefined.
        const double shown = fraction >= 0 ? (fraction <= 1 ? fraction : 1.0) : 0.0;
        list_->SetProgressValue(window_, static_cast<ULONGLONG>(shown * SCALE), SCALE);
    }

private:
    // Clearing the pointer lets this run twice, as it does when HrInit failed and the destructor
    // follows.
    void release() {
        if (list_) list_->Release();
        list_ = nullptr;
    }

    HWND window_;
    ITaskbarList3* list_ = nullptr;  // a COM reference, released above
};

}  // namespace

std::unique_ptr<TaskbarProgress> make_taskbar_progress(std::uintptr_t native_window, const std::string&,
                                                       const std::string&) {
    return std::make_unique<TaskbarButtonProgress>(reinterpret_cast<HWND>(native_window));
}

}  // namespace carrowen::platform
