// The outbox stands in for e-mail: every message is one file in HCY_DATA_DIR/outbox/ and its
// code is printed in the service log.
#pragma once
#include <string>

namespace talmeris {

struct OutgoingMail {
  std::string kind;  // verify_email | reset_password
  std::string to;
  std::string code;
};

// Writes the message; returns the file path ("" when it could not be written, logged).
std::string deliver_mail(const std::string& data_dir, const OutgoingMail& mail, int64_t now_ms);

}  // namespace talmeris
