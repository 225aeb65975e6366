#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "server/http_types.h"

namespace tarvento::server {

// An error whose answer is a status other than 500, with its message as the body: a request
// the server cannot make sense of (400), a method the route does not serve (405). Thrown before
// anything was changed, so the client may correct the request and send it again.
class RequestError : public std::runtime_error {
  public:
    RequestError(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

// The answer for an error that escaped a handler, or anything else that went wrong while serving
// a request: status 500 with the error's message as the body (a RequestError's own status). Every
// error that reaches the client goes through here.
HttpResponse answerForError(std::exception_ptr error);

}  // namespace tarvento::server
