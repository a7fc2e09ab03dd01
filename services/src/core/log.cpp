/*
 * Builds the whole line in memory, stamped with local time to the second, then hands it to stderr
 * in one write and flushes.
 */
#include "core/log.h"

#include <glib.h>

#include <cstdio>
#include <string>

namespace talmeris {

void log_line(std::string_view tag, std::string_view text) {
  GDateTime* now = g_date_time_new_now_local();
  gchar* stamp = g_date_time_format(now, "%H:%M:%S");
  std::string line = std::string(stamp) + " [" + std::string(tag) + "] " + std::string(text) + "\n";
  g_free(stamp);
  g_date_time_unref(now);
  fputs(line.c_str(), stderr);
  fflush(stderr);
}

}  // namespace talmeris
