// The error callback, the call record and the settings table.
#include <gtest/gtest.h>

#include "console/error.h"

namespace console {
namespace {

// Thrown by the test's own handler so that the filled record leaves raise_error as an exception
// and can be inspected outside it.
struct Raised {
  ERROR error;
};

TEST(ErrorCore, RaiseFillsRecordAndOperationDefaultsToRunningProcedure) {
  // ERRORBLOCK installs the new handler and returns the previous one, which is put back on the
  // last line.
  auto old = ERRORBLOCK(ErrorBlock([](ERROR& e) -> Value { throw Raised{e}; }));
  CallFrame frame("MYSQL_QUERY");
  try {
    raise_error(1, 2020);
    FAIL() << "no error raised";
  } catch (const Raised& r) {
    EXPECT_EQ(r.error.GENCODE, 1);
    EXPECT_EQ(r.error.SUBCODE, 2020);
    EXPECT_EQ(std::get<std::string>(r.error.DESCRIPTION), "Argument error");
    EXPECT_EQ(r.error.OPERATION, "MYSQL_QUERY");
    EXPECT_EQ(std::get<std::string>(r.error.SUBSYSTEM), "BASE");
  }
  ERRORBLOCK(old);
}

TEST(ErrorCore, CallRecordCountsFromInnermost) {
  CallFrame outer("MAIN", 10);
  {
    CallFrame inner("VISUALIZZAMESSAGGI", 3);
    inner.at(7);
    EXPECT_EQ(PROCNAME(0), "VISUALIZZAMESSAGGI");
    EXPECT_EQ(PROCLINE(0), 7);
    EXPECT_EQ(PROCNAME(1), "MAIN");
    EXPECT_EQ(PROCLINE(1), 10);
  }
  EXPECT_EQ(PROCNAME(0), "MAIN");
  EXPECT_EQ(PROCNAME(5), "");
  EXPECT_EQ(PROCLINE(5), 0);
}

TEST(ErrorCore, LogicalSettingsTakeOnOffInAnyCase) {
  SET(SET_CONFIRM, std::string("on"));
  EXPECT_TRUE(set_on(SET_CONFIRM));
  SET(SET_CONFIRM, std::string("Off"));
  EXPECT_FALSE(set_on(SET_CONFIRM));
  SET(SET_CONFIRM, std::string("maybe"));  // not a logical: ignored
  EXPECT_FALSE(set_on(SET_CONFIRM));
}

}  // namespace
}  // namespace console
