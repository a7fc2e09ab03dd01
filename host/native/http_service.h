// "http": requests made in the native process for the page, free of the web view's
// origin rules (any header, Origin included), https addresses only, with the answer's
// body streamed back in chunks and every step cancellable.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/gobject_ptr.h"
#include "bridge/router.h"

typedef struct _SoupSession SoupSession;
typedef struct _GTlsCertificate GTlsCertificate;

namespace talmeris::native {

class HttpService final : public bridge::Service {
 public:
  // The certificate (PEM, may be empty) is trusted for the given hosts only.
  HttpService(const std::string& trusted_pem, std::vector<std::string> trusted_hosts);
  ~HttpService() override;

  struct Request;
  using Trust = std::pair<GTlsCertificate*, const std::vector<std::string>*>;

 private:
  using RequestHandler = std::function<void(const std::shared_ptr<Request>&, bridge::Respond)>;
  // An operation on an open request, named by the "rid" argument.
  void with_request(std::string operation, RequestHandler handler);
  void fetch(const nlohmann::json& args, const bridge::Respond& respond);
  void send(std::shared_ptr<Request> request);
  void read_body(const std::shared_ptr<Request>& request, bridge::Respond respond);
  void finish_request(std::uint32_t id);
  Result<std::shared_ptr<Request>> find(const nlohmann::json& args);

  GObjectPtr<SoupSession> session_;
  GObjectPtr<GTlsCertificate> trusted_;
  std::vector<std::string> trusted_hosts_;
  Trust trust_{nullptr, nullptr};
  std::map<std::uint32_t, std::shared_ptr<Request>> requests_;
  std::uint32_t next_id_ = 1;
};

}  // namespace talmeris::native
