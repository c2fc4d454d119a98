// The messages a check's child process sends its parent over the report channel: its
// verdict, and the frames of a crash (the steps it goes through go into its note page,
// platform/note_page.h). Each is one letter, the length of its text as eight hex digits, then
// the text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qnhost::validate {

enum class MessageKind : char {
    kPassed = 'P',     // text: a note, often empty
    kFailed = 'F',     // text: the reason
    kSkipped = 'S',    // text: the reason
    kDescribed = 'D',  // the library loads as a plug-in; text: its label
    // One frame of a crash, innermost first; text: the library's path ("" for qnhost itself),
    // a newline, the address within it in hex.
    kCrashFrame = 'c',
    // The module called exit (the child's exit handler says so, then sends the exiting
    // thread's frames as kCrashFrame messages); no text.
    kExit = 'x',
    // The crash that follows is a stack overflow (sent from the crash handler); no text.
    kStackOverflow = 'o',
    // The lowest address of the stack the check's calls run on, in hex: a sanitizer's crash
    // report whose stack pointer lies below it tells an overflow.
    kStackLowest = 'l',
};

struct Message {
    MessageKind kind;
    std::string text;
};

std::string encodeMessage(MessageKind kind, std::string_view text);
// The same into `out` without allocating (for a crash handler); answers the bytes written, 0
// when `capacity` is too small.
size_t encodeMessageInto(char* out, size_t capacity, MessageKind kind, std::string_view text);

// Collects whole messages from bytes that arrive in pieces.
class MessageReader {
  public:
    void feed(std::string_view bytes);
    // Messages completed since the last call.
    std::vector<Message> take();

  private:
    std::string pending;
    std::vector<Message> complete;
};

}  // namespace qnhost::validate
