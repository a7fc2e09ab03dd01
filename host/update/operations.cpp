/*
 * Connects the page's updater requests to Updater and turns its callbacks into JSON replies and
 * progress events. A check that finds an update replies with a number, "rid", which the page hands
 * back to download or install that update. Replies are sent from Updater's callbacks, so those
 * hold copies of what they need.
 */
#include "update/operations.h"

#include "update/update_settings.h"

namespace talmeris::update {
namespace {

// An absent text becomes JSON null, so the key is still present in the reply.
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
  // A product "App" at version 1.1.50 gives "App/1.1.50".
  s.user_agent = config.product_name + "/" + config.version;
  return s;
}

Operations::Operations(Settings settings, EmitEvent emit)
    : Service("updater"), updater_(std::move(settings)), emit_(std::move(emit)) {
  handle("check",
         [this](const nlohmann::json&, bridge::Respond respond) { check(std::move(respond)); });
  // One handler body serves three operations. Each lambda copies the name pointer, which stays
  // valid because it points to a string literal.
  for (auto [name, step] :
       {std::pair{"download", Step::Download}, std::pair{"install", Step::Install},
        std::pair{"download_and_install", Step::DownloadAndInstall}})
    handle(name, [this, name, step](const nlohmann::json& args, bridge::Respond respond) {
      run(name, step, args, std::move(respond));
    });
}

void Operations::check(const bridge::Respond& respond) {
  // Copied now so that the callback can report it without touching this object.
  std::string version = updater_.settings().current_version;
  updater_.check(
      [respond, version](std::optional<std::pair<std::uint32_t, Offer>> found, std::string error) {
        // Three outcomes: an error text is a failure, no offer is a successful null, and otherwise
        // the offer's details are sent.
        if (!error.empty()) return respond(bridge::failure(error));
        if (!found) return respond(bridge::Reply(nullptr));
        const Offer& offer = found->second;
        respond(bridge::Reply(nlohmann::json({{"rid", found->first},
                                              {"version", offer.version},
                                              {"currentVersion", version},
                                              {"notes", optional_text(offer.notes)},
                                              {"date", optional_text(offer.date)}})));
      });
}

void Operations::run(const char* operation, Step step, const nlohmann::json& args,
                     const bridge::Respond& respond) {
  auto rid = args.find("rid");
  // Parsed JSON stores 3 as unsigned, while -1, 1.5 and "3" are refused.
  if (rid == args.end() || !rid->is_number_unsigned())
    return respond(
        bridge::failure(std::string("updater.") + operation + " needs the update's \"rid\""));
  std::uint32_t id = rid->get<std::uint32_t>();
  // Shared by all three steps: an empty error text means success and is answered with null.
  auto done = [respond](std::string error) {
    respond(error.empty() ? bridge::Reply(nullptr) : bridge::failure(error));
  };
  // Installing reports no progress, so it leaves before the event callback is built.
  if (step == Step::Install) return updater_.install(id, done);

  EmitEvent emit = emit_;
  auto on_event = [emit, id](const DownloadEvent& e) {
    // Starts as an empty object, so "Finished" carries {} and not null.
    nlohmann::json data = nlohmann::json::object();
    const char* name = "Finished";
    if (e.kind == DownloadEvent::Kind::Started) {
      name = "Started";
      // The key is left out when the length is unknown.
      if (e.content_length) data["contentLength"] = *e.content_length;
    } else if (e.kind == DownloadEvent::Kind::Progress) {
      name = "Progress";
      data["chunkLength"] = e.chunk_length;
    }
    emit(kDownloadEvent, {{"rid", id}, {"event", name}, {"data", data}});
  };
  if (step == Step::Download) return updater_.download(id, on_event, done);
  updater_.download_and_install(id, on_event, done);
}

}  // namespace talmeris::update
