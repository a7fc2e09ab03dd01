/*
 * Delivers a code by writing a bilingual text message to a file in the outbox directory under
 * data_dir. The text goes to a temporary file first, is synced to disk, and only then gets its
 * final name through a hard link. The caller learns of a failed write from the empty path, not
 * from an exception.
 */
#include "signin/outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/log.h"

namespace talmeris {

namespace {
std::string safe_for_file(const std::string& address) {
  std::string out;
  for (char c : address) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '@' ||
              c == '-' || c == '_' || c == '+';
    out += ok ? c : '_';
  }
  return out.substr(0, 120);
}
}  // namespace

std::string deliver_mail(const std::string& data_dir, const OutgoingMail& mail, int64_t now_ms) {
  std::string dir = data_dir + "/outbox";
  std::error_code ec;
  // The error code is not checked, as open() below fails when the directory is absent.
  std::filesystem::create_directories(dir, ec);
  bool reset = mail.kind == "reset_password";
  std::string subject =
      reset ? "Tu código de recuperación de Talmeris / Your Talmeris recovery code"
            : "Tu código de verificación de Talmeris / Your Talmeris verification code";
  std::string text =
      "To: " + mail.to + "\nSubject: " + subject + "\nKind: " + mail.kind + "\nCode: " + mail.code +
      "\n\n" +
      (reset ? "Tu código para recuperar tu contraseña es " : "Tu código de verificación es ") +
      mail.code + ". Vence en 10 minutos.\n" +
      (reset ? "Your password recovery code is " : "Your verification code is ") + mail.code +
      ". It expires in 10 minutes.\n";
  // Written under a hidden name and then linked in, so a reader never sees half a message.
  std::string tmp = dir + "/.incoming-" + std::to_string(now_ms) + "-" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  if (ok) {
    ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // fsync() runs even after a short write, and either failure leaves ok false.
    ok = fsync(fd) == 0 && ok;
    close(fd);
  }
  std::string base =
      dir + "/" + std::to_string(now_ms) + "-" + mail.kind + "-" + safe_for_file(mail.to);
  for (int n = 1; ok && n < 100; ++n) {
    std::string path = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".txt";
    // link() refuses an existing name instead of replacing it, so a second message of the same
    // millisecond, kind and address gets "-2", and so on up to "-99".
    if (link(tmp.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    unlink(tmp.c_str());
    log_line("signin", "e-mail code for " + mail.to + " (" + mail.kind + "): " + mail.code);
    return path;
  }
  if (fd >= 0) unlink(tmp.c_str());
  log_line("signin", "could not write to the outbox in " + dir + ": " + std::strerror(errno));
  return "";
}

}  // namespace talmeris
