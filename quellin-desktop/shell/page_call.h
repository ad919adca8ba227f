// One call of a command from the page, as the shell hands it on: the name,
// the argument object and the way back. Exactly one answer goes back; it
// may be given from any thread, and the shell carries it to the page.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "quellin-core/json/value.h"

namespace quellin::desktop {

class Responder {
 public:
  virtual ~Responder() = default;
  // The result as JSON text, written the way the command wants its fields.
  virtual void resolve(std::string value_json) = 0;
  // A result that is a text: the page gets it as a string, as it is.
  virtual void resolve_text(std::string text) = 0;
  virtual void reject(std::string error) = 0;
};

// The application's command handler: takes a call and answers through the
// responder (now or later), or returns false for a name that is not one of
// its commands, which the shell then answers itself.
using CommandHandler =
    std::function<bool(const std::string& command, const json::Value& args, std::shared_ptr<Responder> responder)>;

}  // namespace quellin::desktop
