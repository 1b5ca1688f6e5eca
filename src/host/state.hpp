#pragma once
// The drawing state: the one record that every part of the program reads and
// writes. Plain fields are listed in the fields.def files of the subsystems;
// the same lists build the name registry that the user file sees.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gd.h>

#include "host/cx.hpp"
#include "host/flag.hpp"
#include "host/optable.hpp"

struct lua_State;
struct DrawState;

// An operation of a numbered table: no arguments but the state, one number back.
using Op = double (*)(DrawState&);

using vorl_NUM = double;
using vorl_ONUM = std::optional<double>;
using vorl_FLAG = Flag;
using vorl_STR = std::string;
using vorl_OSTR = std::optional<std::string>;
using vorl_CX = Cx;

#include "host/state_types.hpp"
#include "cli/state_types.hpp"
#include "methods/state_types.hpp"
#include "colour/state_types.hpp"
#include "engine/state_types.hpp"
#include "gpu/state_types.hpp"
#include "parallel/state_types.hpp"
#include "view/state_types.hpp"

struct DrawState {
#define F(K, N, V) vorl_##K N = V;
#include "host/shared_fields.def"
#include "host/fields.def"
#include "cli/fields.def"
#include "methods/fields.def"
#include "methods/fractal_fields.def"
#include "methods/setup_fields.def"
#include "colour/fields.def"
#include "colour/palette_fields.def"
#include "engine/fields.def"
#include "gpu/fields.def"
#include "gpu/formula_fields.def"
#include "gpu/cl_fields.def"
#include "parallel/fields.def"
#include "view/fields.def"
#undef F

#include "host/members.inc"
#include "cli/members.inc"
#include "methods/members.inc"
#include "methods/fractal_members.inc"
#include "methods/setup_members.inc"
#include "colour/members.inc"
#include "colour/palette_members.inc"
#include "engine/members.inc"
#include "gpu/members.inc"
#include "gpu/formula_members.inc"
#include "gpu/cl_members.inc"
#include "parallel/members.inc"
#include "view/members.inc"

  DrawState() = default;
  DrawState(const DrawState&) = delete;
  DrawState& operator=(const DrawState&) = delete;
};

// Name registry of the plain fields.
enum class FieldKind { NUM, ONUM, FLAG, STR, OSTR, CX };
struct FieldRef {
  const char* name;
  FieldKind kind;
  void* (*addr)(DrawState&);
};

// All registered fields, in declaration order.
const std::vector<FieldRef>& stateFields();
// The field of that name, or null.
const FieldRef* findField(std::string_view name);

// Typed access by name; false when there is no such field of a fitting kind.
// A number read from an absent field gives std::nullopt.
std::optional<double> getNumber(DrawState& S, std::string_view name);
bool setNumber(DrawState& S, std::string_view name, double v);
