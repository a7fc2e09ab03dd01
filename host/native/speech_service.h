// "speech": the page's dictation on the host's recogniser (native/dictation.h), behind the
// page's SpeechRecognition-shaped object. One session at a time: a start aborts the one
// before. Each session's capture start, results, errors and end reach the page as the event
// "speech://event" {session, type: "audiostart"} | {session, type: "result", transcript,
// final} | {session, type: "error", error: <recognition code>} | {session, type: "end"}.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/service.h"
#include "native/dictation.h"
#include "native/simple_services.h"

namespace talmeris::native {

class SpeechService final : public bridge::Service {
 public:
  static constexpr std::string_view kEvent = "speech://event";
  // source: where sound comes from (the default microphone in the program).
  SpeechService(std::string models_folder, Emit emit,
                std::string source = std::string(dictation::kMicrophone));

 private:
  void start(const nlohmann::json& args, const bridge::Respond& respond);
  // The current session when args name it.
  dictation::Session* named(const nlohmann::json& args);

  std::string models_;
  std::string source_;
  Emit emit_;
  std::uint64_t last_id_ = 0;
  std::unique_ptr<dictation::Session> current_;
  std::vector<std::unique_ptr<dictation::Session>> ending_;  // aborted, their threads finishing
};

}  // namespace talmeris::native
