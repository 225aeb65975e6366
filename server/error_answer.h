#pragma once

#include <exception>

#include "server/http_types.h"

namespace tarvento::server {

// The answer for an error that escaped a handler, or anything else that went wrong while serving
// a request: status 500 with the error's message as the body. Every error that reaches the
// client goes through here.
HttpResponse answerForError(std::exception_ptr error);

}  // namespace tarvento::server
