// The updater service's page operations: "check", "download", "install" and
// "download_and_install", with download progress sent as the native event
// "updater://download" {rid, event: "Started"|"Progress"|"Finished", data}.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/router.h"
#include "config/app_config.h"
#include "update/updater.h"

namespace talmeris::update {

inline constexpr std::string_view kDownloadEvent = "updater://download";

using EmitEvent = std::function<void(std::string_view event, const nlohmann::json& payload)>;

// The updater's settings for this program: the configuration's version, endpoints, key and
// trusted certificate; the platform key and archive layout of this build; the folder the
// program runs from.
Settings settings_for(const config::AppConfig& config);

class Operations {
 public:
  Operations(Settings settings, EmitEvent emit);
  void call(const std::string& operation, const nlohmann::json& args, bridge::Respond respond);

 private:
  Updater updater_;
  EmitEvent emit_;
};

}  // namespace talmeris::update
