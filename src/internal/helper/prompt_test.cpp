/*
 * Tests LineReader and PromptField with pipes and an in-memory output. PipeInput writes its whole
 * input into a pipe from a thread and then closes the write end, so the reader sees the data
 * followed by end of input. Output gathers what the prompts print through open_memstream.
 */
#include "internal/helper/prompt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace vemra::helper {
namespace {

// A reader over a pipe that holds `input` and is then closed.
class PipeInput {
 public:
  explicit PipeInput(std::string input) {
    if (::pipe(fds_) != 0) std::abort();
    // Writing on a thread keeps an input larger than the pipe's capacity from blocking the test
    // before anything reads it.
    writer_ = std::thread([fd = fds_[1], data = std::move(input)] {
      size_t off = 0;
      while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      ::close(fd);
    });
    // The reader can be built only after pipe() has filled fds_, hence the optional.
    reader_.emplace(fds_[0]);
  }
  ~PipeInput() {
    ::close(fds_[0]);  // unblocks a writer that still has data
    writer_.join();
  }
  LineReader& reader() { return *reader_; }

 private:
  int fds_[2];
  std::thread writer_;
  std::optional<LineReader> reader_;
};

// Captures what the prompts print.
class Output {
 public:
  Output() : f_(open_memstream(&buf_, &size_)) {}
  ~Output() {
    std::fclose(f_);
    std::free(buf_);
  }
  std::FILE* file() { return f_; }
  // Flushing updates buf_ and size_ to everything written so far, and the copy is taken before the
  // stream is rewound.
  std::string Take() {
    std::fflush(f_);
    std::string s(buf_, size_);
    std::rewind(f_);
    return s;
  }

 private:
  char* buf_ = nullptr;
  size_t size_ = 0;
  std::FILE* f_;
};

TEST(LineReaderTest, OneLinePerCallNothingLost) {
  // 3 * 4096 + 17 bytes make the long line span several reads. The \r stays in its line, and once
  // input ends every call returns empty.
  std::string longLine(3 * LineReader::kBufferSize + 17, 'x');
  PipeInput in("first\nsecond\r\n\n" + longLine + "\nlast without end");
  LineReader& r = in.reader();
  EXPECT_EQ(r.ReadLine(), "first\n");
  EXPECT_EQ(r.ReadLine(), "second\r\n");
  EXPECT_EQ(r.ReadLine(), "\n");
  EXPECT_EQ(r.ReadLine(), longLine + "\n");
  EXPECT_EQ(r.ReadLine(), "last without end");
  EXPECT_EQ(r.ReadLine(), "");
  EXPECT_EQ(r.ReadLine(), "");
}

TEST(LineReaderTest, ReadErrorEndsTheLine) {
  // read fails on -1, and ReadLine treats the failure like end of input.
  LineReader r(-1);  // EBADF
  EXPECT_EQ(r.ReadLine(), "");
}

TEST(PromptFieldTest, PromptFormsAndAnswers) {
  // The secret rows show the same mask for "x" as for a long value. Input without a line feed
  // still yields its answer at end of input.
  struct Case {
    std::string current;
    bool optional, secret;
    std::string input;
    std::string wantPrompt, wantValue;
  } cases[] = {
      {"", false, false, "  typed value \r\n", "Label: ", "typed value"},
      {"", true, false, "\n", "Label: ", ""},
      {"old", false, false, "\n", "Label [old]: ", "old"},
      {"old", false, false, " \t\xc2\xa0\n", "Label [old]: ", "old"},
      {"old", false, false, "-\n", "Label [old]: ", "-"},
      {"old", true, false, "-\n", "Label [old] (- to clear): ", ""},
      {"old", true, false, " - \n", "Label [old] (- to clear): ", ""},
      {"old", true, false, "--\n", "Label [old] (- to clear): ", "--"},
      {"old", true, false, "new", "Label [old] (- to clear): ", "new"},
      {"old", true, false, "", "Label [old] (- to clear): ", "old"},
      {"   ", false, false, "\n", "Label [   ]: ", "   "},
      {"s3cr3t-key", false, true, "\n", "Label [********]: ", "s3cr3t-key"},
      {"s3cr3t-key", false, true, "other\n", "Label [********]: ", "other"},
      {"x", false, true, "\n", "Label [********]: ", "x"},
      {"", false, true, "k\n", "Label: ", "k"},
  };
  // Each case has its own pipe and output, so input left unread by one case cannot reach the next.
  for (const auto& c : cases) {
    PipeInput in(c.input);
    Output out;
    std::string got = PromptField(in.reader(), out.file(), "Label", c.current,
                                  c.optional, c.secret);
    EXPECT_EQ(out.Take(), c.wantPrompt) << c.input;
    EXPECT_EQ(got, c.wantValue) << c.input;
  }
}

TEST(PromptFieldTest, SharedReaderServesSuccessivePrompts) {
  // One reader feeds the prompts in turn: "a" answers One, the empty line keeps "keep" for Two,
  // and "-" clears Three.
  PipeInput in("a\n\n-\n");
  Output out;
  LineReader& r = in.reader();
  EXPECT_EQ(PromptField(r, out.file(), "One", "", false), "a");
  EXPECT_EQ(PromptField(r, out.file(), "Two", "keep", false), "keep");
  EXPECT_EQ(PromptField(r, out.file(), "Three", "x", true), "");
  // Input has ended: the prompt is still shown and the value kept.
  EXPECT_EQ(PromptField(r, out.file(), "Four", "y", true), "y");
  EXPECT_EQ(out.Take(),
            "One: Two [keep]: Three [x] (- to clear): Four [y] (- to clear): ");
}

}  // namespace
}  // namespace vemra::helper
