// The error callback, the call record and the settings table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "console/base/call_record.h"
#include "console/base/process_end.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/errors/error.h"

namespace console {
namespace {

struct Raised {
  ERROR error;
};

// A fresh console per test: callbacks, settings and the call record start
// from nothing whatever an earlier test left.
class ErrorCore : public testing::Test {
 protected:
  void SetUp() override { reset(30, 100); }
};

TEST_F(ErrorCore, RaiseFillsRecordAndOperationDefaultsToRunningProcedure) {
  ERRORBLOCK(ErrorBlock([](ERROR& e) -> Value { throw Raised{e}; }));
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
}

// Each test installs a callback of its own.
using WithCallback = ErrorCore;

TEST_F(WithCallback, NoMethodCallNamesTheOperationInUpperCaseAndMayBeSubstituted) {
  ERROR seen;
  std::string level0;
  ERRORBLOCK(ErrorBlock([&](ERROR& e) -> Value {
    seen = e;
    level0 = PROCNAME(0);
    return std::string("substitute");
  }));
  EXPECT_EQ(raise_no_method("FieldGet", {2.0}), Value(std::string("substitute")));
  EXPECT_EQ(seen.GENCODE, 13);
  EXPECT_EQ(seen.SUBCODE, 1004);
  EXPECT_EQ(seen.OPERATION, "FIELDGET");
  EXPECT_EQ(std::get<std::string>(seen.DESCRIPTION), "No exported method");
  EXPECT_EQ(seen.flags, EF_CANSUBSTITUTE);
  EXPECT_EQ(seen.SEVERITY, ES_ERROR);
  ASSERT_TRUE(seen.ARGS.has_value());
  EXPECT_EQ(*seen.ARGS, (std::vector<Value>{Nil{}, 2.0}));  // the receiver first
  EXPECT_EQ(level0, "FIELDGET");
}

TEST_F(WithCallback, RetriesAreCountedAndTheAnswerGoesBackToTheRaiser) {
  std::vector<int> tries;
  ERRORBLOCK(ErrorBlock([&](ERROR& e) -> Value {
    tries.push_back(e.TRIES);
    return e.TRIES < 3;  // retry twice, then take the default action
  }));
  ERROR e;
  e.GENCODE = 41;
  e.OSCODE = 13;
  e.flags = EF_CANRETRY | EF_CANDEFAULT;
  while (std::get<bool>(launch(e))) {}
  EXPECT_EQ(tries, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(last_os_error(), 13);
}

TEST_F(WithCallback, HandlerThatEndsTheProcessUnwindsTheRaiser) {
  ERRORBLOCK(ErrorBlock([](ERROR&) -> Value {
    ERRORLEVEL(3);
    try {
      quit_process();
    } catch (const Quit&) {
      // swallowed here: launch must still not go back to the raiser
    }
    return true;
  }));
  bool raiser_went_on = false;
  try {
    raise_error(1, 1);
    raiser_went_on = true;
  } catch (const Quit& q) {
    EXPECT_EQ(q.status, 3);
  }
  EXPECT_FALSE(raiser_went_on);
  EXPECT_TRUE(process_ending());

  // Once ending, a further error runs no handler at all.
  int calls = 0;
  ERRORBLOCK(ErrorBlock([&](ERROR&) -> Value {
    ++calls;
    return true;
  }));
  EXPECT_TRUE(is_nil(raise_error(1, 1)));
  EXPECT_EQ(calls, 0);
}

TEST_F(WithCallback, EightNestedHandlersAreAllowedAndTheDepthComesBack) {
  int deepest = 0, depth = 0;
  ERRORBLOCK(ErrorBlock([&](ERROR& e) -> Value {
    ++depth;
    deepest = std::max(deepest, depth);
    if (depth < 8) raise_error(1, 1, "INNER", {}, {}, EF_CANDEFAULT);
    --depth;
    (void)e;
    return false;
  }));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(raise_error(1, 1, "OUTER", {}, {}, EF_CANDEFAULT), Value(false));
    EXPECT_EQ(deepest, 8);
  }
}

TEST_F(ErrorCore, CallRecordCountsFromInnermost) {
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

// A connection may be used on a worker thread: its levels stay its own, and
// the main thread's record is neither seen nor touched.
TEST_F(ErrorCore, CallRecordIsKeptPerThread) {
  CallFrame main_frame("MAIN", 10);
  std::vector<std::string> seen;
  std::thread worker([&seen] {
    seen.push_back(std::to_string(call_levels().size()));
    for (int i = 0; i < 100; ++i) CallFrame level("QUERY", i);  // would grow the main record if shared
    CallFrame level("WORKER", 1);
    seen.push_back(PROCNAME(0) + "/" + PROCNAME(1));
  });
  worker.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "WORKER/"}));
  ASSERT_EQ(call_levels().size(), 1U);
  EXPECT_EQ(PROCNAME(0), "MAIN");
}

TEST_F(ErrorCore, LogicalSettingsTakeOnOffInAnyCase) {
  SET(SET_CONFIRM, std::string("on"));
  EXPECT_TRUE(set_on(SET_CONFIRM));
  SET(SET_CONFIRM, std::string("Off"));
  EXPECT_FALSE(set_on(SET_CONFIRM));
  SET(SET_CONFIRM, std::string("maybe"));  // not a logical: ignored
  EXPECT_FALSE(set_on(SET_CONFIRM));
}

}  // namespace
}  // namespace console
