/*
 * Turns a captured exception into a text answer: a RequestError keeps its own status, any other
 * exception gives 500 with its message.
 */
#include "server/error_answer.h"

#include <stdexcept>

namespace tarvento::server {

HttpResponse answerForError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const RequestError& e) {
        return textResponse(e.status(), e.what());
    } catch (const std::exception& e) {
        return textResponse(500, e.what());
    } catch (...) {
        return textResponse(500, "Erro desconhecido ao atender a requisição");
    }
}

}  // namespace tarvento::server
