/*
 * Expands the field lists into a table of names, kinds and address functions, and reads or writes
 * numbers in a DrawState through it. findField turns a name into a table entry; its addr gives the
 * field's address in the state passed in, and its kind tells getNumber and setNumber which type to
 * cast that address to.
 */
#include "host/state.hpp"

#include <unordered_map>

// Built on the first call and constant afterwards, so the pointers findField keeps into it stay
// valid.
const std::vector<FieldRef>& stateFields() {
  static const std::vector<FieldRef> list = {
#define F(K, N, V) {#N, FieldKind::K, [](DrawState& s) -> void* { return &s.N; }},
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
  };
  return list;
}

const FieldRef* findField(std::string_view name) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const FieldRef*> m;
    // The keys view the string literals made by #N, so they need no copies.
    for (const FieldRef& f : stateFields()) m.emplace(f.name, &f);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

std::optional<double> getNumber(DrawState& S, std::string_view name) {
  const FieldRef* f = findField(name);
  if (!f) return std::nullopt;
  void* p = f->addr(S);
  switch (f->kind) {
    case FieldKind::NUM: return *static_cast<double*>(p);
    case FieldKind::ONUM: return *static_cast<std::optional<double>*>(p);
    case FieldKind::FLAG: {
      Flag fl = *static_cast<Flag*>(p);
      if (fl.absent()) return std::nullopt;
      return fl ? 1.0 : 0.0;
    }
    // Only the real part is read; the imaginary part is dropped.
    case FieldKind::CX: return static_cast<Cx*>(p)->r;
    default: return std::nullopt;
  }
}

bool setNumber(DrawState& S, std::string_view name, double v) {
  const FieldRef* f = findField(name);
  if (!f) return false;
  void* p = f->addr(S);
  switch (f->kind) {
    case FieldKind::NUM: *static_cast<double*>(p) = v; return true;
    case FieldKind::ONUM: *static_cast<std::optional<double>*>(p) = v; return true;
    // Any nonzero v, such as -0.5, counts as true.
    case FieldKind::FLAG: *static_cast<Flag*>(p) = Flag(v != 0); return true;
    case FieldKind::CX: *static_cast<Cx*>(p) = Cx::real(v); return true;
    default: return false;
  }
}
