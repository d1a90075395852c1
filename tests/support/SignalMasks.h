// Which threads of a process block the shut-down signals, as /proc tells it (each thread's
// SigBlk).
#pragma once
#include <dirent.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// The threads of process `pid` (0: this one) that leave SIGTERM, SIGINT or SIGHUP unblocked,
// each as "<id> <name>: SigBlk <mask>"; `threads` counts the threads read. Empty when every
// thread blocks the three.
inline std::vector<std::string> ThreadsTakingShutdownSignals(pid_t pid, std::size_t& threads) {
  const std::string proc = pid == 0 ? "/proc/self" : "/proc/" + std::to_string(pid);
  std::vector<std::string> taking;
  threads = 0;
  DIR* tasks = ::opendir((proc + "/task").c_str());
  if (!tasks) return {"no " + proc + "/task"};
  while (const dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream status(proc + "/task/" + e->d_name + "/status");
    std::string line, name, mask;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(5);
      if (line.rfind("SigBlk:", 0) == 0) mask = line.substr(7);
    }
    if (mask.empty()) continue;  // ended meanwhile
    ++threads;
    const std::uint64_t blocked = std::stoull(mask, nullptr, 16);
    std::uint64_t wanted = 0;
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) wanted |= std::uint64_t{1} << (signo - 1);
    if ((blocked & wanted) != wanted)
      taking.push_back(std::string(e->d_name) + name + ": SigBlk" + mask);
  }
  ::closedir(tasks);
  return taking;
}
