// SQLite's memory statistics, turned off before the first connection, stay
// off for the driver's connections, and runs work as before.
#include "db/Connection.h"
#include "db/SqliteSettings.h"
#include "support/OdbcQuery.h"
#include "support/TestEnv.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(SqliteSettings, NoAllocationStatisticsAndRunsStillCommit) {
    dbgen::quietSqliteAllocations();  // this process has opened no SQLite database yet
    const testenv::Backend b = testenv::backends()[0];
    testenv::reset(b);
    auto c = dbgen::createOdbcConnection();
    c->Open(b.source, b.user, b.password);
    c->BeginTrans();
    c->Execute("create table t (v text)");
    for (int i = 0; i < 100; ++i) c->Execute("insert into t values ('" + std::to_string(i) + "')");
    void* lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    using MemoryUsed = long long (*)();
    auto used = reinterpret_cast<MemoryUsed>(dlsym(lib, "sqlite3_memory_used"));
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used(), 0) << "SQLite still counts its allocations";
    c->CommitTrans();
    c->Close();
    EXPECT_EQ(testenv::rowCount(b, "t"), 100);
}

}  // namespace
