// Process samples from /proc and their slopes.
#include "bench/support/process_samples.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "bench/support/own_server.h"

namespace bench {

// Reads figures of running processes from /proc and turns repeated readings into a table and
// trends. take() appends one sample per process in each round, even when a reading fails, so the
// same index means the same round in every series, and report() relies on that for its means.
// Memory and descriptors are used as read, while CPU time is a running total and only counts as
// the difference between neighbouring rounds.
int open_fds(long pid) {
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!dir) return -1;
  int n = 0;
  while (const dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') ++n;
  ::closedir(dir);
  return n;
}

double process_cpu_ms(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or a ')', so fields are
  // counted from the last one. Skipping it and the blank makes the first word read field 3.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::stringstream rest(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    if (i == 15) break;
  }
  // At 100 ticks a second, 250 ticks are 2500 ms.
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

ProcessSamples::ProcessSamples(std::vector<long> pids) : pids_(std::move(pids)), samples_(pids_.size()) {}

void ProcessSamples::take(double seconds) {
  for (std::size_t i = 0; i < pids_.size(); ++i)
    samples_[i].push_back({seconds, rss_kib(pids_[i]), open_fds(pids_[i]), process_cpu_ms(pids_[i])});
  ++rounds_;
}

namespace {

// Least-squares slope of (x, y) per unit of x; 0 with fewer than two points.
double slope(const std::vector<std::pair<double, double>>& points) {
  if (points.size() < 2) return 0;
  double sx = 0, sy = 0;
  for (const auto& [x, y] : points) {
    sx += x;
    sy += y;
  }
  const double n = static_cast<double>(points.size());
  const double mx = sx / n, my = sy / n;
  double num = 0, den = 0;
  for (const auto& [x, y] : points) {
    num += (x - mx) * (y - my);
    den += (x - mx) * (x - mx);
  }
  // When all x are equal there is no slope to fit, and 0 avoids dividing by zero.
  return den > 0 ? num / den : 0;
}

}  // namespace

std::string ProcessSamples::report(double settle_seconds) const {
  std::string out;
  char line[200];
  std::snprintf(line, sizeof line, "%8s %12s %10s %12s   (means over %zu clients)\n", "minute", "RSS MB", "fds",
                "CPU % core", pids_.size());
  out += line;
  for (std::size_t r = 0; r < rounds_; ++r) {
    double rss = 0, fds = 0, cpu = 0;
    int n = 0, ncpu = 0;
    double at = 0;
    for (const auto& s : samples_) {
      // A process whose memory could not be read drops out of this round's means, which then cover
      // the remaining n.
      if (r >= s.size() || s[r].rss_kib < 0) continue;
      at = s[r].seconds;
      rss += static_cast<double>(s[r].rss_kib);
      fds += s[r].fds;
      ++n;
      // CPU has its own divisor, since a process without a usable earlier reading still counts for
      // memory; the first round therefore prints "-".
      if (r > 0 && s[r - 1].cpu_ms >= 0 && s[r].seconds > s[r - 1].seconds) {
        // 300 ms of CPU over 60 s is 300 / 60000 = 0.005, printed as 0.50 %.
        cpu += (s[r].cpu_ms - s[r - 1].cpu_ms) / ((s[r].seconds - s[r - 1].seconds) * 1000);
        ++ncpu;
      }
    }
    if (n == 0) continue;
    if (ncpu)
      std::snprintf(line, sizeof line, "%8.1f %12.2f %10.1f %12.2f\n", at / 60, rss / n / 1024, fds / n,
                    100 * cpu / ncpu);
    else std::snprintf(line, sizeof line, "%8.1f %12.2f %10.1f %12s\n", at / 60, rss / n / 1024, fds / n, "-");
    out += line;
  }
  // Slopes per hour from the settling time on.
  double rss_sum = 0, rss_worst = 0, fd_sum = 0, fd_worst = 0;
  int fitted = 0;
  for (const auto& s : samples_) {
    std::vector<std::pair<double, double>> rss, fds;
    for (const ProcessSample& p : s) {
      if (p.seconds < settle_seconds || p.rss_kib < 0) continue;
      // Hours and MB here make the slope come out in MB per hour.
      rss.emplace_back(p.seconds / 3600, static_cast<double>(p.rss_kib) / 1024);
      fds.emplace_back(p.seconds / 3600, p.fds);
    }
    // Both lists gain their points together, so this test covers the descriptors too.
    if (rss.size() < 2) continue;
    const double a = slope(rss), b = slope(fds);
    rss_sum += a;
    fd_sum += b;
    // Compares by size but keeps the sign: -3 displaces +2.
    rss_worst = std::abs(a) > std::abs(rss_worst) ? a : rss_worst;
    fd_worst = std::abs(b) > std::abs(fd_worst) ? b : fd_worst;
    ++fitted;
  }
  if (fitted == 0) {
    out += "slope: fewer than two rounds after the settling time\n";
    return out;
  }
  std::snprintf(line, sizeof line,
                "slope from minute %.1f on (%d clients): RSS %+.3f MB/hour mean, %+.3f worst; descriptors "
                "%+.2f/hour mean, %+.2f worst\n",
                settle_seconds / 60, fitted, rss_sum / fitted, rss_worst, fd_sum / fitted, fd_worst);
  out += line;
  return out;
}

}  // namespace bench
