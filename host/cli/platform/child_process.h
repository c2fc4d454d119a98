// Starting a copy of qnhost (or any program) as a child with a time limit, a report channel,
// a note page and its output captured, and the child's side of that channel and page. The one
// platform-specific part of running checks apart: child_process_posix.cpp and
// child_process_windows.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/note_page.h"

namespace qnhost::platform {

struct ChildEnd {
    enum class Kind { kExited, kSignalled, kTimedOut, kNotStarted };
    Kind kind = Kind::kExited;
    int code = 0;  // exit status, or signal number (Windows: the exception's code)
    // "exit status 1", "signal 11 (Segmentation fault)", "exception 0xC0000005 (access
    // violation)", or why it did not start
    std::string description;
    std::string output;  // the start of what it wrote to stdout and stderr
    std::string note;    // the child's last note (ReportChannel::note): where it ended
};

// Runs `executable` with `arguments`, then `channelOption` and the token of a report channel
// the child opens with ReportChannel::open. `onReport` hears what the child writes there as
// it comes. At `timeoutSeconds` the child is ended. The child's last note is read once it has
// ended.
ChildEnd runChild(const std::filesystem::path& executable,
                  const std::vector<std::string>& arguments, const std::string& channelOption,
                  double timeoutSeconds, const std::function<void(std::string_view)>& onReport);

// The child's end of the report channel.
class ReportChannel {
  public:
    // The channel named by `token`; nothing when the token names none.
    static std::optional<ReportChannel> open(const std::string& token);
    // Writes all of `bytes`, unless the reader is gone.
    void write(std::string_view bytes) const;
    // Replaces the note the parent reads once this process has ended (note_page.h); no system
    // call.
    void note(std::string_view text) const noexcept { page->write(text); }

  private:
    ReportChannel(intptr_t handle, NotePage* page) : handle(handle), page(page) {}
    intptr_t handle;  // a descriptor, or a platform's handle
    NotePage* page;   // shared with the parent, mapped for good
};

}  // namespace qnhost::platform
