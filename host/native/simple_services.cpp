/*
 * Binds the operations of four small services to callbacks handed in by the program, and sorts the
 * links the program was opened with. Restart and open_url pass straight to a callback or the
 * shell, while two services also contribute a page script. For links, set_current and deliver
 * share one scheme filter and one stored list, which get_current reads. The first only stores, and
 * the second also sends the event.
 */
#include "native/simple_services.h"

#include <algorithm>
#include <cctype>

#include "bridge/scripts.h"

namespace talmeris::native {

ProcessService::ProcessService(std::function<void()> request_restart) : Service("process") {
  // Answered before the program quits, so the page hears that the restart began.
  handle("restart", [request_restart = std::move(request_restart)](const nlohmann::json&,
                                                                   const bridge::Respond& respond) {
    respond(bridge::Reply(nullptr));
    request_restart();
  });
}

std::string ShellService::script() const { return bridge::shell_link_script(); }

// Keeps order and duplicates. With scheme "app", "APP:x" passes, since index 3 is the colon and
// letters match without case, while "apps:x" has "s" there and is dropped.
std::vector<std::string> DeepLinkService::links_of_scheme(
    const std::vector<std::string>& links) const {
  std::vector<std::string> out;
  for (const auto& link : links) {
    // The length test comes first, so the index and the comparison below stay inside the link.
    if (link.size() <= scheme_.size() || link[scheme_.size()] != ':') continue;
    bool same = std::equal(scheme_.begin(), scheme_.end(), link.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    });
    if (same) out.push_back(link);
  }
  return out;
}

// A launch without links of the scheme leaves the stored list as it was.
void DeepLinkService::set_current(const std::vector<std::string>& links) {
  auto ours = links_of_scheme(links);
  if (!ours.empty()) current_ = std::move(ours);
}

void DeepLinkService::deliver(const std::vector<std::string>& links) {
  auto ours = links_of_scheme(links);
  if (ours.empty()) return;
  // Copied rather than moved, because the event below still needs the list. It is stored first, so
  // get_current already agrees when the event goes out.
  current_ = ours;
  emit_(kNewUrlEvent, ours);
}

DeepLinkService::DeepLinkService(std::string scheme, Emit emit)
    : Service("deep-link"), scheme_(std::move(scheme)), emit_(std::move(emit)) {
  answer("get_current", [this](const nlohmann::json&) {
    // Null means that no link of the scheme has arrived yet.
    return bridge::Reply(current_ ? nlohmann::json(*current_) : nlohmann::json(nullptr));
  });
}

std::string OpenerService::script() const { return bridge::opener_link_script(); }

OpenerService::OpenerService(shell::Shell& shell) : Service("opener") {
  // The handler holds the shell by reference, so the shell must outlive this service.
  answer("open_url", [&shell](const nlohmann::json& args) { return open_url(shell, args); });
}

bridge::Reply OpenerService::open_url(shell::Shell& shell, const nlohmann::json& args) {
  if (auto opened = shell.open_external(args.value("url", "")); !opened) return opened.error();
  return nullptr;
}

}  // namespace talmeris::native
