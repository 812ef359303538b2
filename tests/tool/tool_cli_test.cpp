// The built program as a user meets it: exit status, messages, progress on a terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/tool/SoundFiles.h"

namespace kelvane::tool_test {
namespace {

// Runs the built program in a child process and checks what a user would see. RunProgram captures
// the exit status and the merged stdout and stderr in an Outcome, through a pipe or a
// pseudo-terminal. The tests run the same arguments both ways, since progress text may appear only
// on a terminal while results appear on both.
struct Outcome {
  int status = -1;
  std::string output;
};

// Runs the tool with stdout and stderr on one pipe, or on a terminal.
Outcome RunProgram(const std::vector<std::string>& args, bool terminal) {
  std::vector<char*> argv;
  std::string exe = KELVANE_METER_EXE;
  argv.push_back(exe.data());
  // execv takes mutable char pointers, so the const arguments are copied. argv only borrows from
  // exe and copy, which must stay alive and unresized until the exec.
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fd = -1;
  pid_t pid;
  if (terminal) {
    pid = forkpty(&fd, nullptr, nullptr, nullptr);
  } else {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    pid = fork();
    if (pid == 0) {
      dup2(pipeFds[1], 1);
      dup2(pipeFds[1], 2);
      close(pipeFds[0]);
    }
    // Runs in both processes. The parent must drop its write end, or the read loop below would
    // never see end of file.
    close(pipeFds[1]);
    fd = pipeFds[0];
  }
  if (pid == 0) {
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit ends the child without running the test process's exit
    // handlers, and the caller sees status 127.
    _exit(127);
  }
  Outcome o;
  char buffer[4096];
  // Drains the output before waitpid, because a child blocked on a full pipe would never exit. A
  // closed terminal may end the loop with a read error instead of 0, so both stop it.
  for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) o.output.append(buffer, static_cast<size_t>(n));
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code and gives -1.
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

TEST(ToolProgram, ExitStatusAndOneLineForABadFile) {
  TempFolder folder;
  const Outcome missing = RunProgram({folder / "nope.flac"}, false);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.output, "kelvane-meter: " + (folder / "nope.flac") + ": no such file\n");
  const Outcome help = RunProgram({"--help"}, false);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("usage: kelvane-meter", 0), 0u);
}

TEST(ToolProgram, LongFilesShowProgressOnATerminalOnly) {
  TempFolder folder;
  const std::string file = folder / "long.wav";
  // 8000 * 40 frames at 8000 Hz make 40 s, against 1 s for the short file below.
  ASSERT_TRUE(WriteSoundFile(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 8000 * 40, Sine(0.5, 440.0, 8000)));
  const Outcome onTerminal = RunProgram({file, "-o", folder / "out"}, true);
  EXPECT_EQ(onTerminal.status, 0) << onTerminal.output;
  // The carriage return shows that progress redraws its line in place.
  EXPECT_NE(onTerminal.output.find("\rmetering 100%"), std::string::npos) << onTerminal.output;
  EXPECT_NE(onTerminal.output.find("Max peak (dB)"), std::string::npos);
  const Outcome onPipe = RunProgram({file, "-o", folder / "out"}, false);
  EXPECT_EQ(onPipe.status, 0);
  EXPECT_EQ(onPipe.output.find("metering"), std::string::npos) << onPipe.output;
  // A short file finishes at once and shows no progress even on a terminal.
  const std::string shortFile = folder / "short.wav";
  ASSERT_TRUE(WriteSoundFile(shortFile, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 8000, Sine(0.5, 440.0, 8000)));
  EXPECT_EQ(RunProgram({shortFile, "-o", folder / "out"}, true).output.find("metering"), std::string::npos);
}

TEST(ToolProgram, BatchShowsFilesDoneAndRunningOnATerminalOnly) {
  TempFolder folder;
  std::vector<std::string> args;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    ASSERT_TRUE(WriteSoundFile(folder / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, 8000, Sine(0.5, 440.0, 8000)));
    args.push_back(folder / name);
  }
  args.insert(args.end(), {"-o", folder / "out", "-j", "2"});
  const Outcome onTerminal = RunProgram(args, true);
  EXPECT_EQ(onTerminal.status, 0) << onTerminal.output;
  EXPECT_NE(onTerminal.output.find("metering 0 of 3 done: a.wav"), std::string::npos) << onTerminal.output;
  // With three files, this state exists only while the last one is still running.
  EXPECT_NE(onTerminal.output.find("metering 2 of 3 done"), std::string::npos) << onTerminal.output;
  const Outcome onPipe = RunProgram(args, false);
  EXPECT_EQ(onPipe.status, 0);
  EXPECT_EQ(onPipe.output.find("metering"), std::string::npos) << onPipe.output;
  EXPECT_NE(onPipe.output.find("3 metered, 0 bad input, 0 tool errors"), std::string::npos) << onPipe.output;
}

}  // namespace
}  // namespace kelvane::tool_test
