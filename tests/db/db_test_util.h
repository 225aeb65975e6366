#pragma once
// Shared by the access layer's tests: every test runs on the embedded engine and, when the test
// command started one, on the Firebird server over TCP.

#include <gtest/gtest.h>

#include "db/query.h"
#include "db/script.h"
#include "tests/support/test_database.h"

namespace tarvento::test {

class EngineTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (GetParam() == Engine::Server && !serverAvailable())
            GTEST_SKIP() << "no Firebird server configured (TARVENTO_TEST_FB_PASSWORD unset)";
        db_.emplace(TestDatabase::empty(GetParam()));
        conn_ = db_->connect();
    }
    void TearDown() override {
        conn_.reset();
        db_.reset();
    }
    db::Connection& conn() { return *conn_; }
    std::unique_ptr<db::Connection> another() { return db_->connect(); }

    std::optional<TestDatabase> db_;
    std::unique_ptr<db::Connection> conn_;
};

inline std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::Embedded ? "Embedded" : "Server";
}

#define TARVENTO_BOTH_ENGINES(Suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(Engine::Embedded, Engine::Server), \
                             engineName)

}  // namespace tarvento::test
