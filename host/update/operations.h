// The updater service's page operations: "check", "download", "install" and
// "download_and_install", with download progress sent as the native event
// "updater://download" {rid, event: "Started"|"Progress"|"Finished", data}.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/service.h"
#include "config/app_config.h"
#include "update/updater.h"

namespace talmeris::update {

inline constexpr std::string_view kDownloadEvent = "updater://download";

using EmitEvent = std::function<void(std::string_view event, const nlohmann::json& payload)>;

// The updater's settings for this program: the configuration's version, endpoints, key and
// trusted certificate; the platform key and archive layout of this build; the folder the
// program runs from.
Settings settings_for(const config::AppConfig& config);

// The "updater" service.
class Operations final : public bridge::Service {
 public:
  Operations(Settings settings, EmitEvent emit);

 private:
  enum class Step { Download, Install, DownloadAndInstall };  // each takes the update's "rid"
  void check(const bridge::Respond& respond);
  void run(const char* operation, Step step, const nlohmann::json& args,
           const bridge::Respond& respond);

  Updater updater_;
  EmitEvent emit_;
};

}  // namespace talmeris::update
