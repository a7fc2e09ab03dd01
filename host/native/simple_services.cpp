#include "native/simple_services.h"

#include <algorithm>
#include <cctype>

#include "bridge/scripts.h"
#include "update/operations.h"

namespace talmeris::native {

void ProcessService::call(const std::string& operation, const nlohmann::json&,
                          bridge::Respond respond) {
  if (operation != "restart")
    return respond(bridge::Result::failure("process." + operation + " is not available"));
  respond(bridge::Result::success());
  request_restart_();
}

UpdaterService::UpdaterService(const config::AppConfig& config, Emit emit)
    : operations_(
          std::make_unique<update::Operations>(update::settings_for(config), std::move(emit))) {}

UpdaterService::~UpdaterService() = default;

void UpdaterService::call(const std::string& operation, const nlohmann::json& args,
                          bridge::Respond respond) {
  operations_->call(operation, args, std::move(respond));
}

std::string ShellService::script() const { return bridge::shell_link_script(); }

void ShellService::call(const std::string& operation, const nlohmann::json&,
                        bridge::Respond respond) {
  respond(bridge::Result::failure("shell." + operation + " is not available"));
}

std::vector<std::string> DeepLinkService::links_of_scheme(
    const std::vector<std::string>& links) const {
  std::vector<std::string> out;
  for (const auto& link : links) {
    if (link.size() <= scheme_.size() || link[scheme_.size()] != ':') continue;
    bool same = std::equal(scheme_.begin(), scheme_.end(), link.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    });
    if (same) out.push_back(link);
  }
  return out;
}

void DeepLinkService::set_current(const std::vector<std::string>& links) {
  auto ours = links_of_scheme(links);
  if (!ours.empty()) current_ = std::move(ours);
}

void DeepLinkService::deliver(const std::vector<std::string>& links) {
  auto ours = links_of_scheme(links);
  if (ours.empty()) return;
  current_ = ours;
  emit_(kNewUrlEvent, ours);
}

void DeepLinkService::call(const std::string& operation, const nlohmann::json&,
                           bridge::Respond respond) {
  if (operation != "get_current")
    return respond(bridge::Result::failure("deep-link." + operation + " is not available"));
  respond(bridge::Result::success(current_ ? nlohmann::json(*current_) : nlohmann::json(nullptr)));
}

std::string OpenerService::script() const { return bridge::opener_link_script(); }

void OpenerService::call(const std::string& operation, const nlohmann::json& args,
                         bridge::Respond respond) {
  if (operation != "open_url")
    return respond(bridge::Result::failure("opener." + operation + " is not available"));
  std::string url = args.value("url", "");
  std::string with;
  if (auto it = args.find("with"); it != args.end() && !it->is_null()) {
    if (!it->is_string())
      return respond(bridge::Result::failure("\"with\" must name an application"));
    with = it->get<std::string>();
  }
  std::string error;
  if (!shell_.open_external(url, with, error)) return respond(bridge::Result::failure(error));
  respond(bridge::Result::success());
}

}  // namespace talmeris::native
