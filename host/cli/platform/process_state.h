// What a module shares with its host and every other module of the process, read before and
// after each call into it, so that a change is named with the call and put back: the C
// library's locale, the C++ library's global locale where modules share that library (Linux),
// the environment, the signal handlers, the calling thread's signal mask (POSIX), the working
// folder and the standard streams' modes. process_state_posix.cpp and _windows.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qnhost::platform {

class ProcessState {
  public:
    // Reads the state now. Cheap enough to read around every module call: the environment is
    // kept as a digest, its text only when it differs from the last one kept.
    static ProcessState read();
    ProcessState(ProcessState&&) noexcept;
    ProcessState& operator=(ProcessState&&) noexcept;
    ~ProcessState();

    // What differs in `now`, one phrase each ("the C library's locale \"C\" -> \"C.UTF-8\"");
    // empty when nothing does.
    std::vector<std::string> changesIn(const ProcessState& now) const;
    // Puts this state back.
    void restore() const;

  private:
    struct Parts;
    explicit ProcessState(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts;
};

}  // namespace qnhost::platform
