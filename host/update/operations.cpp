#include "update/operations.h"

#include "update/update_settings.h"

namespace talmeris::update {
namespace {

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

Settings settings_for(const config::AppConfig& config) {
  Settings s;
  s.current_version = config.version;
  s.endpoints = config.updater.endpoints;
  s.public_key = config.updater.public_key;
  s.platform = std::string(build::kPlatform);
  s.layout = {std::string(build::kBundleName), std::string(build::kExecutable)};
  s.installed = running_program_folder();
  s.trusted_certificate_pem = config.trusted_certificate_pem;
  s.trusted_hosts = config.trusted_hosts;
  s.user_agent = config.product_name + "/" + config.version;
  return s;
}

Operations::Operations(Settings settings, EmitEvent emit) : updater_(std::move(settings)), emit_(std::move(emit)) {}

void Operations::call(const std::string& operation, const nlohmann::json& args, bridge::Respond respond) {
  if (operation == "check") {
    std::string version = updater_.settings().current_version;
    return updater_.check([respond, version](std::optional<std::pair<std::uint32_t, Offer>> found, std::string error) {
      if (!error.empty()) return respond(bridge::Result::failure(error));
      if (!found) return respond(bridge::Result::success(nullptr));
      const Offer& offer = found->second;
      respond(bridge::Result::success({{"rid", found->first},
                                       {"version", offer.version},
                                       {"currentVersion", version},
                                       {"notes", optional_text(offer.notes)},
                                       {"date", optional_text(offer.date)}}));
    });
  }

  bool download = operation == "download" || operation == "download_and_install";
  if (!download && operation != "install")
    return respond(bridge::Result::failure("updater." + operation + " is not available"));
  auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_unsigned())
    return respond(bridge::Result::failure("updater." + operation + " needs the update's \"rid\""));
  std::uint32_t id = rid->get<std::uint32_t>();
  auto done = [respond](std::string error) {
    respond(error.empty() ? bridge::Result::success() : bridge::Result::failure(error));
  };
  if (!download) return updater_.install(id, done);

  EmitEvent emit = emit_;
  auto on_event = [emit, id](const DownloadEvent& e) {
    nlohmann::json data = nlohmann::json::object();
    const char* name = "Finished";
    if (e.kind == DownloadEvent::Kind::Started) {
      name = "Started";
      if (e.content_length) data["contentLength"] = *e.content_length;
    } else if (e.kind == DownloadEvent::Kind::Progress) {
      name = "Progress";
      data["chunkLength"] = e.chunk_length;
    }
    emit(kDownloadEvent, {{"rid", id}, {"event", name}, {"data", data}});
  };
  if (operation == "download") return updater_.download(id, on_event, done);
  updater_.download_and_install(id, on_event, done);
}

}  // namespace talmeris::update
