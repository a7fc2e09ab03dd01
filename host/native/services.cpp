// The native services in the order the program registers them.
#include "native/services.h"

#include <memory>

#include "native/http_service.h"
#include "native/speech_service.h"
#include "update/operations.h"

namespace talmeris::native {

// The order of the add calls is the registration order. Each service is built from plain
// references and values, and the router takes ownership of it.
DeepLinkService& add_native_services(bridge::Router& router, const config::AppConfig& config,
                                     shell::Shell& shell, std::function<void()> request_restart,
                                     const Emit& emit) {
  router.add(std::make_unique<HttpService>(config.trusted_certificate_pem, config.trusted_hosts));
  router.add(std::make_unique<ProcessService>(std::move(request_restart)));
  router.add(std::make_unique<update::Operations>(update::settings_for(config), emit));
  router.add(std::make_unique<ShellService>());
  // The cast is sound because the object passed in was made as a DeepLinkService on the next line.
  // The router owns it, so the reference returned must not be used after the router is gone.
  // front() needs at least one configured scheme, and later schemes in the list are not used here.
  auto& deep_link = static_cast<DeepLinkService&>(
      router.add(std::make_unique<DeepLinkService>(config.link_schemes.front(), emit)));
  router.add(std::make_unique<OpenerService>(shell));
  router.add(std::make_unique<SpeechService>(config.speech_models, emit));
  return deep_link;
}

void add_window_services(bridge::Router& router, const config::AppConfig& config,
                         std::string shell_version, const Emit& emit, const WindowLookup& window) {
  // AppService keeps a pointer to config, so config must outlive the router that holds the
  // service.
  router.add(std::make_unique<AppService>(config, std::move(shell_version)));
  router.add(std::make_unique<EventService>(emit));
  router.add(std::make_unique<WindowService>(window));
  router.add(std::make_unique<WebviewService>(window));
}

}  // namespace talmeris::native
