// Samples of processes over a long run (resident size, open descriptors,
// CPU time, all from /proc) and what they show: a table per sample round
// and each figure's slope over time, fitted by least squares from a
// settling time on, so a slow leak shows as a steady climb.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct ProcessSample {
  double seconds = 0;  // since the first round
  long rss_kib = -1;
  int fds = -1;
  double cpu_ms = -1;
};

// Open descriptors of a process; -1 when unreadable.
int open_fds(long pid);
// CPU time of a process so far, in ms (utime + stime of /proc/PID/stat).
double process_cpu_ms(long pid);

class ProcessSamples {
 public:
  explicit ProcessSamples(std::vector<long> pids);
  // One round over every process, `seconds` into the run.
  void take(double seconds);
  std::size_t rounds() const { return rounds_; }
  // A line per round (means over the processes: RSS, descriptors, CPU % of
  // a core since the round before), then per figure the slopes fitted from
  // `settle_seconds` on (mean and the worst process) per hour.
  std::string report(double settle_seconds) const;

 private:
  std::vector<long> pids_;
  std::vector<std::vector<ProcessSample>> samples_;  // per process
  std::size_t rounds_ = 0;
};

}  // namespace bench
