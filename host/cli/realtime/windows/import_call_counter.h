// Counts the calls a loaded plug-in DLL makes through its import table to the functions listed
// in watched_imports.h, by pointing those entries at counting stubs while the counter lives.
// What it cannot see in that DLL is listed as notes, so that a check can report it instead of
// passing in silence.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "realtime/windows/import_patch.h"
#include "realtime/windows/watched_imports.h"

namespace qnhost::windows {

struct CountedCall {
    std::string library;  // as the DLL names it
    std::string function;
    CallKind kind;
    uint32_t calls;
    void* firstCaller;  // the return address of one of the calls, in the calling code
};

class ImportCallCounter {
  public:
    // Rewrites the module's import table; nothing is counted before start(). One counter may
    // exist in a process at a time: a second one, or a table that cannot be rewritten, throws
    // HostError.
    explicit ImportCallCounter(HMODULE module);
    // Stops counting and puts the table back.
    ~ImportCallCounter();
    ImportCallCounter(const ImportCallCounter&) = delete;
    ImportCallCounter& operator=(const ImportCallCounter&) = delete;

    // Clears the counts and counts until stop().
    void start() noexcept;
    // Counts again after stop(), adding to what was counted.
    void resume() noexcept;
    void stop() noexcept;
    void clear() noexcept;
    // The watched functions called while counting since the last start(), each once, in the
    // order they were first watched.
    std::vector<CountedCall> calls() const;
    // What this counter cannot see in this module, one sentence each.
    const std::vector<std::string>& notCovered() const noexcept { return notes; }

  private:
    void noteGaps(HMODULE module);

    std::unique_ptr<ImportPatch> patch;
    std::vector<std::string> notes;
};

}  // namespace qnhost::windows
