// Streak counters ("rachas"): the rules shared by the actions and their tests.
#pragma once
#include <cstdint>
#include <cstddef>
#include <optional>

namespace talmeris::streaks {

constexpr size_t kTitleMax = 60;       // characters (code points)
constexpr int64_t kMaxCounters = 100;  // per member
constexpr int64_t kMaxRuns = 200;      // past runs kept per counter

// Whole seconds of the current run: frozen at the pause while paused, never negative.
int64_t elapsed_seconds(int64_t started_ms, std::optional<int64_t> paused_ms, int64_t now_ms);

}  // namespace talmeris::streaks
