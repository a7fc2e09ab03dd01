/*
 * Runs dictation sessions for the page and turns their callbacks into JSON events marked with a
 * session number. A start checks its arguments, retires the running session and creates the next
 * one under a new number. Stop and abort reach a session only through that number, so a late
 * request for a replaced session does nothing. Replaced sessions stay in a waiting list until they
 * report that they have finished.
 */
#include "native/speech_service.h"

#include <algorithm>

namespace talmeris::native {

using bridge::failure;
using bridge::Reply;
using nlohmann::json;

SpeechService::SpeechService(std::string models_folder, Emit emit, std::string source)
    : Service("speech"),
      models_(std::move(models_folder)),
      source_(std::move(source)),
      emit_(std::move(emit)) {
  answer("languages", [this](const json&) { return Reply(dictation::languages(models_)); });
  // null when the microphone opens, else the recognition code of why not.
  handle("probe", [this](const json&, bridge::Respond respond) {
    // The reply is sent from the probe's callback, so respond is copied into it.
    dictation::probe(source_, [respond](std::optional<dictation::Failure> failure) {
      respond(failure ? Reply(std::string(dictation::code(*failure))) : Reply(nullptr));
    });
  });
  handle("start",
         [this](const json& args, const bridge::Respond& respond) { start(args, respond); });
  answer("stop", [this](const json& args) {
    // A number that is not the current one is answered with null as well, so the page needs no
    // error handling for a session already replaced.
    if (auto* session = named(args)) session->stop();
    return Reply(nullptr);
  });
  answer("abort", [this](const json& args) {
    if (auto* session = named(args)) session->abort();
    return Reply(nullptr);
  });
}

// Both checks come before the running session is touched, so a missing language or an unknown
// model leaves it recording.
void SpeechService::start(const json& args, const bridge::Respond& respond) {
  auto lang = args.find("lang");
  if (lang == args.end() || !lang->is_string())
    return respond(failure("speech.start needs a \"lang\" text argument"));
  auto model = dictation::find_model(models_, lang->get<std::string>());
  if (!model)
    return respond(failure(std::string(dictation::code(dictation::Failure::LanguageNotSupported))));

  // This is the only place where finished sessions are dropped, so an ended one may stay in the
  // list until the next start.
  std::erase_if(ending_, [](const auto& session) { return session->finished(); });
  if (current_) {
    current_->abort();
    // Moving the pointer keeps the aborted session alive and leaves current_ empty for the new
    // one.
    ending_.push_back(std::move(current_));
  }
  dictation::Options options;
  options.model = std::move(*model);
  options.continuous = args.value("continuous", false);
  options.source = source_;
  // Counting starts at 0, so the first session is 1. The number is copied into the callback below,
  // so late events of an aborted session still carry their own number.
  std::uint64_t id = ++last_id_;
  current_ = std::make_unique<dictation::Session>(
      std::move(options), [emit = emit_, id](const dictation::Event& e) {
        json payload{{"session", id}};
        switch (e.kind) {
          case dictation::Event::Kind::AudioStart:
            payload["type"] = "audiostart";
            break;
          case dictation::Event::Kind::Result:
            payload["type"] = "result";
            payload["transcript"] = e.transcript;
            payload["final"] = e.final;
            break;
          case dictation::Event::Kind::Error:
            payload["type"] = "error";
            payload["error"] = dictation::code(e.failure);
            break;
          case dictation::Event::Kind::End:
            payload["type"] = "end";
            break;
        }
        emit(kEvent, payload);
      });
  respond(Reply(json{{"session", id}}));
}

// last_id_ always belongs to current_, so one comparison is enough. After a second start it is 2,
// and a request naming 1 gets null. A missing, negative or textual number also gets null. An ended
// session is still found until another start replaces it.
dictation::Session* SpeechService::named(const json& args) {
  auto session = args.find("session");
  bool ours = current_ && session != args.end() && session->is_number_unsigned() &&
              session->get<std::uint64_t>() == last_id_;
  return ours ? current_.get() : nullptr;
}

}  // namespace talmeris::native
