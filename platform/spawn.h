#ifndef PLATFORM_SPAWN_H_
#define PLATFORM_SPAWN_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Starts `program` with `args` (argv[1..]) directly, never through a shell: no word of an
// argument is ever read as a command. The child gets a session of its own (it outlives a
// closed terminal and its parent), standard input from /dev/null, and keeps standard output
// and error. The pid, or -1 when the program could not be started (not found, not
// executable: the exec's failure is reported, not a child that dies at once).
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args);

// Whether the process still runs. A child of ours that ended is reaped here.
bool ProcessRunning(pid_t pid);

// Waits up to `timeout_ms` for the process to end. True when it has; for a child of ours
// `status` (when given) gets its wait status.
bool WaitProcessEnd(pid_t pid, int timeout_ms, int* status = nullptr);

// SIGTERM (or `signal`) to exactly this process. False when it does not exist.
bool SignalProcess(pid_t pid, int signal);

}  // namespace platform

#endif  // PLATFORM_SPAWN_H_
