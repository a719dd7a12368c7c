// The interactive `config` command of the test variant, with piped answers
// and once in a real terminal (tmux).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/harness.h"

namespace vemra::e2e {
namespace {

// The stored API key that several tests put in the file; Config() fails a run whose standard
// output contains it anywhere, so the prompt must only ever show it masked.
constexpr char kKey[] = "vk-5ecret-4bc9-STORED";
// A key typed as an answer, checked the same way: the program must not echo it or print it back.
constexpr char kNewKey[] = "vk-typed-new-KEY-0042";
// The user and group the binary runs as in WriteFailureNeedsSudo, so that it lacks root's rights
// to the configuration directory.
constexpr uid_t kNobody = 65534;

// Printed first on every run, before any prompt.
constexpr char kHeader[] = "=== vemra-connect configuration ===\n";
// Printed after the header only when the stored file has an api_url or an api_key; a file with
// only directories, or no file, gets none (see HintsOnlyWithAStoredURLOrKey).
constexpr char kHints[] =
    "Current values shown in [brackets]. Press Enter to keep, or type a new "
    "value.\n"
    "Optional fields: enter - to clear the current value.\n"
    "\n";
// Prompt labels in the order they are asked. Each is followed by ": ", or by " [value]: " when a
// value is stored; the two optional directories also get " (- to clear)" when they hold a value.
constexpr char kUrl[] = "Quovex WebAPI URL";
constexpr char kApiKey[] = "API Key";
constexpr char kJson[] = "Path to JSON directory (e.g. /home/pi/jsons)";
constexpr char kPdf[] = "Path to PDF directory (optional, e.g. /home/pi/pdfs)";
constexpr char kQuarantine[] =
    "Path to quarantine directory (optional, e.g. /home/pi/quarantine)";

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The file exactly as the program writes it.
std::string ConfigText(const std::string& key, const std::string& url,
                       const std::string& pdf, const std::string& json,
                       const std::string& quarantine) {
  // Key order is api_key, api_url, pdf_dir, json_dir, quarantine_dir, two-space indent, no final
  // line feed; note the parameters take pdf before json, and every caller passes them in that
  // order.
  return "{\n  \"api_key\": " + Quoted(key) +
         ",\n  \"api_url\": " + Quoted(url) +
         ",\n  \"pdf_dir\": " + Quoted(pdf) +
         ",\n  \"json_dir\": " + Quoted(json) +
         ",\n  \"quarantine_dir\": " + Quoted(quarantine) + "\n}";
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so a
  // regular file created with 0600 compares equal to 0600u.
  return st.st_mode & 07777;
}

// root_ holds the configuration file (ConfigPath) that `config` reads and writes; data_ supplies
// the directories given as answers. Each test gets fresh ones.
class ConfigCommandTest : public ::testing::Test {
 protected:
  // Runs `config` with `input` on standard input and checks what holds for
  // every run: exit status 0, nothing on standard error, and neither API
  // key on standard output.
  RunResult Config(const std::string& input, RunOptions opts = {}) {
    // Piped input: answers are read but not echoed, so in the expected output each prompt follows
    // the previous one on the same line.
    opts.stdinData = input;
    RunResult r = ExecIn(root_, {"config"}, std::move(opts));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // Searched in the whole output, so a typed key and a stored key must both stay hidden even
    // when piped.
    EXPECT_EQ(r.out.find(kKey), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kNewKey), std::string::npos) << r.out;
    return r;
  }
  // The last line of every successful run.
  std::string Saved() const {
    return "Configuration saved successfully at " + root_.ConfigPath() + "\n";
  }
  std::string Stored() const { return ReadFile(root_.ConfigPath()); }

  PrivateRoot root_;
  TempDir data_;
};

TEST_F(ConfigCommandTest, FirstRunWritesTheFile) {
  const std::string j = data_ / "in/json", p = data_ / "in/pdf",
                    q = data_ / "q";
  // The URL has surrounding spaces, an upper-case scheme, user info, a port, a path, a query and a
  // fragment; the key ends in CR LF; the JSON path is padded with spaces.
  RunResult r = Config(
      "  HTTPS://User:pw@Api.Example.com:8443/v1/?x=1#top  \n" +
      std::string(kNewKey) + "\r\n  " + j + "  \n" + p + "\n" + q + "\n");
  // First run: no hints and no brackets on any prompt.
  EXPECT_EQ(r.out, std::string(kHeader) + kUrl + ": " + kApiKey + ": " + kJson +
                       ": " + kPdf + ": " + kQuarantine + ": " + Saved());
  EXPECT_EQ(Stored(),
            ConfigText(kNewKey, "https://Api.Example.com:8443", p, j, q));
  // A newly created file gets mode 0600.
  EXPECT_EQ(Mode(root_.ConfigPath()), 0600u);
  // All three directories are created, and whatever checked them left nothing inside.
  for (const auto& d : {j, p, q}) {
    EXPECT_TRUE(std::filesystem::is_directory(d)) << d;
    EXPECT_TRUE(std::filesystem::is_empty(d)) << d;  // no probe left behind
  }
}

TEST_F(ConfigCommandTest, EnterKeepsStoredValuesAndTheMode) {
  const std::string j = data_ / "json", p = data_ / "pdf", q = data_ / "q";
  // Stored with a path and an upper-case scheme; keys in other letter case.
  root_.WriteConfig(
      "{\"API_KEY\": \"" + std::string(kKey) +
      "\", \"api_url\": \"HTTP://Host.example:8080/api/\", \"pdf_dir\": \"" +
      p + "\", \"Json_Dir\": \"" + j + "\", \"quarantine_dir\": \"" + q +
      "\"}");
  ::chmod(root_.ConfigPath().c_str(), 0644);
  // Five Enters keep all five stored values.
  RunResult r = Config("\n\n\n\n\n");
  EXPECT_EQ(r.out, std::string(kHeader) + kHints + kUrl +
                       " [http://Host.example:8080]: " + kApiKey +
                       " [********]: " + kJson + " [" + j + "]: " + kPdf +
                       " [" + p + "] (- to clear): " + kQuarantine + " [" + q +
                       "] (- to clear): " + Saved());
  // Key names of any letter case are read; the file is rewritten with lower-case keys in fixed
  // order and the normalised URL.
  EXPECT_EQ(Stored(), ConfigText(kKey, "http://Host.example:8080", p, j, q));
  // An existing file keeps its mode (0644 here) instead of being reset to 0600.
  EXPECT_EQ(Mode(root_.ConfigPath()), 0644u);
  // The kept quarantine directory did not exist before the run; saving creates it.
  EXPECT_TRUE(std::filesystem::is_directory(q));
}

TEST_F(ConfigCommandTest, DashClearsOptionalFields) {
  const std::string j = data_ / "json";
  root_.WriteConfig(
      ConfigText(kKey, "https://h", data_ / "pdf", j, data_ / "q"));
  // "-" clears pdf_dir; " - " clears quarantine_dir too, so the answer is trimmed before it is
  // compared with "-".
  RunResult r = Config("\n\n\n-\n - \n");
  EXPECT_EQ(r.out.substr(r.out.size() - Saved().size()), Saved());
  // Cleared fields stay in the file as empty strings.
  EXPECT_EQ(Stored(), ConfigText(kKey, "https://h", "", j, ""));
}

TEST_F(ConfigCommandTest, HintsOnlyWithAStoredURLOrKey) {
  const std::string j = data_ / "json";
  // Only a key stored (and the address unusable): hints, the mask.
  root_.WriteConfig("{\"api_key\": \"" + std::string(kKey) + "\"}");
  // Only three lines: the PDF and quarantine prompts meet the end of input and stay empty.
  RunResult r = Config("https://h\n\n" + j + "\n");
  EXPECT_EQ(r.out, std::string(kHeader) + kHints + kUrl + ": " + kApiKey +
                       " [********]: " + kJson + ": " + kPdf + ": " +
                       kQuarantine + ": " + Saved());
  // Enter at the key prompt kept the stored key.
  EXPECT_EQ(Stored(), ConfigText(kKey, "https://h", "", j, ""));

  // Directories only: no hints, brackets for what is stored.
  root_.WriteConfig("{\"json_dir\": \"" + j + "\"}");
  // The JSON prompt meets the end of input and keeps the stored directory.
  r = Config("https://h\nk\n");
  EXPECT_EQ(r.out, std::string(kHeader) + kUrl + ": " + kApiKey + ": " + kJson +
                       " [" + j + "]: " + kPdf + ": " + kQuarantine + ": " +
                       Saved());
}

TEST_F(ConfigCommandTest, UnusableAddressIsReportedAloneAndNothingIsWritten) {
  const std::string j = data_ / "json";
  const std::string stored = ConfigText(kKey, "https://h", "", j, "");
  root_.WriteConfig(stored);
  // "-" is an ordinary answer for a required field.
  RunResult r = Config("-\n\n\n\n\n");
  // "-" fails URL validation; the remaining prompts are still asked and the error follows the last
  // one, with status 0 (checked in Config).
  EXPECT_EQ(r.out, std::string(kHeader) + kHints + kUrl +
                       " [https://h]: " + kApiKey + " [********]: " + kJson +
                       " [" + j + "]: " + kPdf + ": " + kQuarantine +
                       ": Configuration is invalid: api_url is invalid: scheme "
                       "must be http or "
                       "https\n");
  // A failed validation leaves the file byte for byte as it was.
  EXPECT_EQ(Stored(), stored);

  // A stored address that does not normalise is shown as stored and kept.
  const std::string bad = ConfigText(kKey, "ftp://files/x", "", j, "");
  root_.WriteConfig(bad);
  r = Config("\n\n\n\n\n");
  // A stored URL that cannot be normalised is shown raw in the brackets.
  EXPECT_NE(r.out.find(std::string(kUrl) + " [ftp://files/x]: "),
            std::string::npos)
      << r.out;
  // Keeping it with Enter runs into the same scheme error as a typed bad address.
  EXPECT_EQ(r.out.substr(r.out.find("Configuration is invalid")),
            "Configuration is invalid: api_url is invalid: scheme must be http "
            "or https\n");
  EXPECT_EQ(Stored(), bad);

  // First run, Enter at the address: never "api_url must not be empty".
  std::filesystem::remove(root_.ConfigPath());
  // An empty address on a first run reports the scheme error, not emptiness.
  r = Config("\nkey\n" + j + "\n");
  EXPECT_EQ(r.out.substr(r.out.find("Configuration is invalid")),
            "Configuration is invalid: api_url is invalid: scheme must be http "
            "or https\n");
  // No file is created when validation fails.
  EXPECT_FALSE(std::filesystem::exists(root_.ConfigPath()));
}

TEST_F(ConfigCommandTest, ValidationProblemsLeaveTheFile) {
  const std::string j = data_ / "json";
  const std::string stored = ConfigText(kKey, "https://h", "", j, "");
  root_.WriteConfig(stored);
  // The blank key answer produces no key error; the reported problem is quarantine_dir given as
  // the JSON directory plus "/", which counts as the same directory as json_dir.
  RunResult r = Config("\n   \n\n" + data_ / "p" + "\n" + j + "/\n");
  EXPECT_EQ(r.out.substr(r.out.find("Configuration is invalid")),
            "Configuration is invalid: invalid configuration: quarantine_dir "
            "must not be the "
            "same as pdf_dir or json_dir\n");
  EXPECT_EQ(Stored(), stored);
  // Validation created the new directory anyway.
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "p"));
}

TEST_F(ConfigCommandTest, InputEndingEarlyKeepsTheRest) {
  const std::string j = data_ / "json", p = data_ / "pdf";
  root_.WriteConfig(ConfigText(kKey, "https://h", p, j, ""));
  // One line without its line feed: the remaining prompts follow on the
  // same output line and keep their values.
  RunResult r = Config("http://other:81");
  // The URL line has no line feed, so after it the input ends: no line breaks follow the prompts,
  // and quarantine, stored empty, shows no brackets.
  EXPECT_EQ(r.out, std::string(kHeader) + kHints + kUrl +
                       " [https://h]: " + kApiKey + " [********]: " + kJson +
                       " [" + j + "]: " + kPdf + " [" + p +
                       "] (- to clear): " + kQuarantine + ": " + Saved());
  // The answered URL is stored with its port; the other fields keep their stored values.
  EXPECT_EQ(Stored(), ConfigText(kKey, "http://other:81", p, j, ""));

  // No input at all on a first run.
  std::filesystem::remove(root_.ConfigPath());
  // Empty input on a first run: all prompts, no hints, then the scheme error, since the URL is
  // empty.
  r = Config("");
  EXPECT_EQ(r.out, std::string(kHeader) + kUrl + ": " + kApiKey + ": " + kJson +
                       ": " + kPdf + ": " + kQuarantine +
                       ": Configuration is invalid: api_url is invalid: scheme "
                       "must be http or "
                       "https\n");
}

TEST_F(ConfigCommandTest, LongAnswersAreReadWhole) {
  // Longer than the reader's buffer, and all lines arriving in one piece.
  const std::string j =
      data_ / (std::string(200, 'd') + "/" + std::string(200, 'e') + "/" +
               std::string(200, 'f'));
  // 6000 bytes of key and three 200-character path elements, all sent in one write.
  const std::string key(6000, 'K');
  RunResult r = Config("https://h\n" + key + "\n" + j + "\n\n\n");
  EXPECT_EQ(r.out.substr(r.out.size() - Saved().size()), Saved());
  // The long key must not appear in the output in any form.
  EXPECT_EQ(r.out.find(key), std::string::npos);
  EXPECT_EQ(Stored(), ConfigText(key, "https://h", "", j, ""));
}

TEST_F(ConfigCommandTest, WriteFailureNeedsSudo) {
  // Switching to another user requires an effective uid of 0.
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to run the binary as another user";
  // <root>/etc belongs to root: the unprivileged user may not create the
  // file there, but may create its data directories.
  const std::string open = data_ / "open";
  std::filesystem::create_directories(open);
  ::chmod(open.c_str(), 0777);
  RunOptions opts;
  opts.uid = kNobody;
  opts.gid = kNobody;
  RunResult r = Config("https://h\nkey\n" + open + "/json\n", opts);
  // A save failure is reported on standard output after the last prompt, and the exit status is
  // still 0 (checked in Config).
  EXPECT_EQ(r.out,
            std::string(kHeader) + kUrl + ": " + kApiKey + ": " + kJson + ": " +
                kPdf + ": " + kQuarantine +
                ": Failed to save config (did you run with sudo?): open " +
                root_.ConfigPath() + ": permission denied\n");
  EXPECT_FALSE(std::filesystem::exists(root_.ConfigPath()));
  // The data directory is created before saving fails.
  EXPECT_TRUE(std::filesystem::is_directory(open + "/json"));

  // An existing file that the user may read but not write.
  root_.WriteConfig(ConfigText(kKey, "https://h", "", open + "/json", ""));
  ::chmod(root_.ConfigPath().c_str(), 0644);
  // The unprivileged user can read the 0644 file, so Enter keeps its values; only opening it for
  // writing fails.
  r = Config("\n\n\n\n\n", opts);
  EXPECT_EQ(r.out.substr(r.out.find("Failed")),
            "Failed to save config (did you run with sudo?): open " +
                root_.ConfigPath() + ": permission denied\n");
  EXPECT_EQ(Stored(), ConfigText(kKey, "https://h", "", open + "/json", ""));
}

// ---- A real terminal -------------------------------------------------------

// A tmux server on a private socket, killed on destruction.
class Tmux {
 public:
  // Process id plus a counter shared by all instances gives each Tmux its own server socket, even
  // across parallel test processes.
  Tmux()
      : socket_("vemra-e2e-" + std::to_string(::getpid()) + "-" +
                std::to_string(next_++)) {}
  // The result is ignored, so a server that never started does not fail the destructor.
  ~Tmux() { Run({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  RunResult Run(std::vector<std::string> args) const {
    // -L selects the private socket; -f /dev/null keeps any user tmux configuration from changing
    // the pane.
    args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
    RunOptions o;
    o.binary = "/usr/bin/tmux";
    o.timeout = std::chrono::seconds(20);
    return Exec(args, o);
  }
  std::string Capture() const {
    // -p prints the pane to standard output; -J joins wrapped lines, so a long prompt is searched
    // as one line. "t" is the session the test creates.
    return Run({"capture-pane", "-p", "-J", "-t", "t"}).out;
  }
  // Waits until the pane shows `needle`; false after a generous time-out.
  bool WaitFor(const std::string& needle) const {
    // Each poll starts a tmux process; with 50 ms between polls, a 30-second deadline allows about
    // 600 captures.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Capture().find(needle) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Type(const std::string& keys) const {
    // -l sends the text literally, so words such as "Enter" in an answer are not taken as key
    // names; an empty answer sends only Enter.
    if (!keys.empty()) Run({"send-keys", "-t", "t", "-l", keys});
    Run({"send-keys", "-t", "t", "Enter"});
  }

 private:
  static inline std::atomic<int> next_{0};
  std::string socket_;
};

TEST_F(ConfigCommandTest, TerminalShowsPromptsNeverTheKey) {
  if (!std::filesystem::exists("/usr/bin/tmux"))
    GTEST_SKIP() << "tmux is not installed";
  const std::string j = data_ / "json", q = data_ / "q";
  root_.WriteConfig(ConfigText(kKey, "https://h", "", j, ""));
  Tmux tmux;
  // The echo reports the exit status in the pane, and the sleep keeps the pane open so the final
  // screen can be captured after the program ends.
  const std::string cmd = "env VEMRA_TEST_ROOT='" + root_.path() + "' '" +
                          TestingBinary() +
                          "' config; echo \"[exit $?]\"; sleep 60";
  // A detached session of 200 columns by 50 rows running the command through /bin/sh.
  RunResult started = tmux.Run({"new-session", "-d", "-s", "t", "-x", "200",
                                "-y", "50", "/bin/sh", "-c", cmd});
  ASSERT_EQ(started.exitCode, 0) << started.err;

  // Each answer is typed only after its prompt appears, so no keys arrive before the program reads
  // them.
  ASSERT_TRUE(tmux.WaitFor(std::string(kUrl) + " [https://h]: "))
      << tmux.Capture();
  tmux.Type("http://Typed.example/x");
  ASSERT_TRUE(tmux.WaitFor(std::string(kApiKey) + " [********]: "))
      << tmux.Capture();
  tmux.Type(kNewKey);  // not echoed: the terminal must not show it
  ASSERT_TRUE(tmux.WaitFor(std::string(kJson) + " [" + j + "]: "))
      << tmux.Capture();
  tmux.Type("");
  ASSERT_TRUE(tmux.WaitFor(kPdf)) << tmux.Capture();
  tmux.Type("");
  ASSERT_TRUE(tmux.WaitFor(kQuarantine)) << tmux.Capture();
  tmux.Type(q);
  ASSERT_TRUE(tmux.WaitFor("[exit 0]")) << tmux.Capture();

  const std::string screen = tmux.Capture();
  // In a terminal the answers are echoed and each Enter ends the line; the key prompt shows only
  // the line break, because the key is not echoed.
  const std::string want = std::string(kHeader) + kHints + kUrl +
                           " [https://h]: http://Typed.example/x\n" + kApiKey +
                           " [********]: \n" + kJson + " [" + j + "]: \n" +
                           kPdf + ": \n" + kQuarantine + ": " + q + "\n" +
                           Saved() + "[exit 0]\n";
  // Only the prefix is compared, because the rest of the pane is blank lines.
  EXPECT_EQ(screen.substr(0, want.size()), want) << screen;
  EXPECT_EQ(screen.find(kKey), std::string::npos) << screen;
  EXPECT_EQ(screen.find(kNewKey), std::string::npos) << screen;
  // The path "/x" is dropped from the typed URL.
  EXPECT_EQ(Stored(), ConfigText(kNewKey, "http://Typed.example", "", j, q));
}

}  // namespace
}  // namespace vemra::e2e
