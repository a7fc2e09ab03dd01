// The program's start sequence and life: bridge key, injected scripts, native services in
// their fixed order, the application context on its own thread, then the window and the
// event loop.
#pragma once

#include <span>

#include "assets/embedded_assets.h"

namespace talmeris::app {

// Returns the process exit status (101 when the start fails).
int run_program(int argc, char** argv, std::span<const assets::EmbeddedFile> table);

}  // namespace talmeris::app
