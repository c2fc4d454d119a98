#include "exit_watch.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fixed_text.h"
#include "module_call_name.h"
#include "module_call_observer.h"

namespace qnpy {

namespace {

using qnhost::ModuleCallObserver;

// Exit handlers run on the thread that called exit: a thread inside a module call when it does
// is one the module ended the process from, whatever Python's other threads are doing.
class ExitWatch final : public ModuleCallObserver {
  public:
    void enterModule(Entry entry, int32_t code, qnhost::HostedModule*) noexcept override {
        lastEntry = static_cast<int>(entry);
        lastCode = code;
        ++depth;
    }
    void leaveModule(Entry, qnhost::HostedModule*) noexcept override { --depth; }
    void enterHost() noexcept override {}
    void leaveHost() noexcept override {}

    void endIfInModule(int status) const noexcept {
        if (depth <= 0) {
            return;  // Python's own end
        }
        std::array<char, 256> room{};
        qnhost::FixedText line(room);
        line << "qn: the plug-in ended the process with exit(" << int64_t{status} << ") in ";
        qnhost::appendModuleCallName(line, static_cast<Entry>(lastEntry), lastCode);
        line << "; a module in Python's process ends Python with it (isolated mode keeps it "
                "apart)\n";
        const char* text = line.c_str();
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
        _exit(1);
    }

  private:
    static thread_local int depth;
    static thread_local int lastEntry;
    static thread_local int32_t lastCode;
};

thread_local int ExitWatch::depth = 0;
thread_local int ExitWatch::lastEntry = 0;
thread_local int32_t ExitWatch::lastCode = 0;

ExitWatch watch;

void onExit(int status, void* /*unused*/) {
    watch.endIfInModule(status);
}

}  // namespace

void watchModuleExits() {
    static const bool watching = [] {
        qnhost::setModuleCallObserver(&watch);
        return on_exit(&onExit, nullptr) == 0;
    }();
    (void)watching;
}

}  // namespace qnpy
