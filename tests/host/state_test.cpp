/*
 * Checks one DrawState from three sides: its C++ members, lookup by field name, and Lua chunks
 * that use the fields as globals. Values written by a chunk are read back through the members, and
 * op table entries are called both through callOp and from Lua. Each test builds its own state,
 * and those that use Lua end with luaStop on it.
 */
#include <gtest/gtest.h>

#include "ext/lua_glue.hpp"
#include "host/state.hpp"

TEST(DrawState, StartValuesAndAbsentFields) {
  DrawState S;
  EXPECT_EQ(S.maxiter, 128);
  EXPECT_EQ(S.rot_cycl, 628);
  EXPECT_DOUBLE_EQ(S.rotcycle, 2 * 3.14159265359);
  EXPECT_EQ(S.d0, -1.25);
  EXPECT_FALSE(S.ss2.has_value());
  EXPECT_TRUE(S.fract.absent());
  EXPECT_FALSE(bool(S.fract));
  EXPECT_EQ(S.imagepath, "vorl.jpg");
  ASSERT_NE(findField("rot_cycl"), nullptr);
  EXPECT_EQ(findField("nosuchfield"), nullptr);
  EXPECT_EQ(getNumber(S, "methodmax"), 2800);
  EXPECT_FALSE(getNumber(S, "axb").has_value());
}

TEST(DrawState, LuaSeesFieldsByName) {
  DrawState S;
  S.x = 420;
  std::string err;
  // No luaStart comes first here. Fields without a value must read as nil, and assignments must
  // reach the C++ members.
  ASSERT_TRUE(luaRunString(S,
                           "assert(x == 420); assert(ss2 == nil); assert(fract == nil)\n"
                           "t1 = x + 1; ss2 = 3; fract = true; imagename = 'a.jpg'\n"
                           "zp = {r = 1, i = 2}; myglobal = 5\n"
                           "function twice() return x * 2 end",
                           err))
      << err;
  EXPECT_EQ(S.t1, 421);
  EXPECT_EQ(S.ss2, 3);
  EXPECT_TRUE(bool(S.fract));
  EXPECT_EQ(S.imagename, "a.jpg");
  EXPECT_TRUE(S.zp.pair);
  EXPECT_EQ(S.zp.i, 2);
  // A second chunk still sees the first one's global and function, and twice reads the current x:
  // 420 * 2 = 840.
  ASSERT_TRUE(luaRunString(S, "assert(myglobal == 5); assert(twice() == 840)", err)) << err;
  luaStop(S);
}

namespace {
double five(DrawState& S) { return S.x + 5; }
// Failure is signalled by the text in opfail; the returned 0 carries no meaning.
double failing(DrawState& S) {
  S.opfail = "value missing";
  return 0;
}
}  // namespace

TEST(DrawState, OpTablesCallNativeAndLuaEntries) {
  DrawState S;
  S.abssis.resize(10);
  S.abssis.set(5, five);
  S.abssis.set(6, failing);
  luaStart(S);
  double v = 0;
  std::string err;
  EXPECT_EQ(callOp(S, S.abssis, 5, v, err), OpResult::ok);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(callOp(S, S.abssis, 6, v, err), OpResult::failed);
  EXPECT_EQ(err, "value missing");
  // Entry 7 lies within the resized table but was never set.
  EXPECT_EQ(callOp(S, S.abssis, 7, v, err), OpResult::failed);
  ASSERT_TRUE(luaRunString(S, "assert(abssis[5]() == 5); assert(abssis[7] == nil)\n"
                              "abssis[5] = function() return x + 100 end\n"
                              "abssis[8] = function() return 'oops' end\n"
                              "assert(not pcall(abssis[6]))", err)) << err;
  // The Lua function now replaces five; x is still 0, so the result is 100.
  EXPECT_EQ(callOp(S, S.abssis, 5, v, err), OpResult::ok);
  EXPECT_EQ(v, 100);
  EXPECT_EQ(callOp(S, S.abssis, 8, v, err), OpResult::text);
  EXPECT_EQ(err, "oops");
  luaStop(S);
}
