#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Line prompts on the terminal, all reading from one buffered reader on
// standard input.
namespace vemra::helper {

/// A buffered line reader over a file descriptor it does not own.
/// Not thread-safe; the prompts of a command run on one thread.
class LineReader {
 public:
  static constexpr size_t kBufferSize = 4096;

  explicit LineReader(int fd) : fd_(fd), buf_(kBufferSize) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  /// Everything up to and including the next line feed. At end of input,
  /// or when reading fails, whatever was read before that point (possibly
  /// nothing); neither is reported. A line longer than the buffer is still
  /// returned whole. Bytes read past the line stay buffered for the next
  /// call, so input that arrived ahead of time is not lost.
  std::string ReadLine();

  int fd() const { return fd_; }

 private:
  int fd_;
  std::vector<char> buf_;
  size_t begin_ = 0;  // unread bytes are buf_[begin_, end_)
  size_t end_ = 0;
  bool eof_ = false;  // end of input or a read error was seen
};

/// The reader over standard input shared by every prompt of the process.
/// Created at first use; lives until the process ends.
LineReader& stdinReader();

/// Shows `prompt` on `out` (flushed, no line break) and reads one answer
/// from `in`:
///   "<prompt>: "                      when `current` is empty,
///   "<prompt> [<current>] (- to clear): " for an optional field,
///   "<prompt> [<current>]: "          for a required one.
/// A `secret` field shows kSecretMask in place of `current`, and when `in`
/// reads a terminal the typed answer is not echoed.
/// The answer is trimmed of Unicode white space; an empty answer keeps
/// `current`; "-" empties an optional field (a required one takes "-" as
/// its value).
std::string PromptField(LineReader& in, std::FILE* out, std::string_view prompt,
                        std::string_view current, bool optional,
                        bool secret = false);

/// PromptField on stdinReader() and standard output.
std::string PromptField(std::string_view prompt, std::string_view current,
                        bool optional, bool secret = false);

/// What a secret prompt shows for a stored value; its length never depends
/// on the value.
inline constexpr std::string_view kSecretMask = "********";

}  // namespace vemra::helper
