#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tarvento::db {

// Any failure of the database layer. The message is Firebird's own text where Firebird reported
// the failure, so that a client sees what the engine said.
class DbError : public std::runtime_error {
  public:
    explicit DbError(const std::string& message, std::intptr_t gdsCode = 0,
                     bool connectionLost = false)
        : std::runtime_error(message), gdsCode_(gdsCode), connectionLost_(connectionLost) {}

    // First Firebird error code of the status vector, 0 when the layer raised the error itself.
    std::intptr_t gdsCode() const { return gdsCode_; }
    // The attachment is unusable (network failure, shutdown): the next statement reconnects.
    bool connectionLost() const { return connectionLost_; }

  private:
    std::intptr_t gdsCode_;
    bool connectionLost_;
};

}  // namespace tarvento::db
