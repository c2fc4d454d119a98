// A pool of small code stubs that stand in for imported functions: each counts its calls while
// counting is on, keeps the return address of the first, and jumps on to the function it
// stands for. A stub changes no register but the flags and no stack slot of its caller, so it
// stands in for a function of any signature and calling convention. A stub, once given its
// function, keeps it for the life of the process, so an address handed out stays callable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qnhost::windows::call_thunks {

inline constexpr size_t kCount = 512;

// The stub's entry point.
void* entry(size_t index) noexcept;
// Sets where the stub jumps: once, before its entry is handed out.
void setTarget(size_t index, void* target) noexcept;
// Whether the address is the entry of one of the stubs.
bool isEntry(const void* address) noexcept;

void setCounting(bool on) noexcept;
void clearCalls() noexcept;
uint32_t calls(size_t index) noexcept;
// The return address of the first call counted since clearCalls(), or null.
void* firstCaller(size_t index) noexcept;
// Counts a call made through a replacement that is no stub (it forwards by itself).
void countCall(size_t index, void* caller) noexcept;

}  // namespace qnhost::windows::call_thunks
