#pragma once

#include <cstdint>
#include <optional>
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

    // An update conflict: the statement met a row changed by another transaction, which the
    // engine names (0 when it did not).
    struct Conflict {
        std::int64_t concurrentTransaction = 0;
    };
    DbError(const std::string& message, std::intptr_t gdsCode, Conflict conflict)
        : std::runtime_error(message), gdsCode_(gdsCode), conflict_(conflict) {}

    // First Firebird error code of the status vector, 0 when the layer raised the error itself.
    std::intptr_t gdsCode() const { return gdsCode_; }
    // The attachment is unusable (network failure, shutdown): the next statement reconnects.
    bool connectionLost() const { return connectionLost_; }
    bool updateConflict() const { return conflict_.has_value(); }
    // The transaction an update conflict met, 0 when unknown or not a conflict.
    std::int64_t concurrentTransaction() const {
        return conflict_ ? conflict_->concurrentTransaction : 0;
    }

  private:
    std::intptr_t gdsCode_;
    bool connectionLost_ = false;
    std::optional<Conflict> conflict_;
};

}  // namespace tarvento::db
