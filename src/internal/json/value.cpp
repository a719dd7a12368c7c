/*
 * Deep-copies and tears down json::Value trees without recursing once per level of nesting, finds
 * object members, and phrases type-mismatch errors. The copy constructor works from an explicit
 * list of source and destination pairs. The destructor drains a vector of pending values, so deep
 * documents use heap memory instead of call stack.
 */
#include <utility>
#include <vector>

#include "internal/json/json.h"

namespace vemra::json {
namespace {

// Only a non-empty array or object counts, so scalars and empty containers are freed without extra
// work.
bool hasChildren(const Value& v) {
  if (v.IsArray()) return !v.AsArray().empty();
  if (v.IsObject()) return !v.AsObject().empty();
  return false;
}

// Moves every child that has children of its own into `out` and empties
// `v`, so that destroying `v` no longer descends.
void takeChildren(Value& v, std::vector<Value>& out) {
  if (v.IsArray()) {
    for (Value& child : v.AsArray()) {
      if (hasChildren(child)) out.push_back(std::move(child));
    }
    v.AsArray().clear();
  } else if (v.IsObject()) {
    for (auto& member : v.AsObject()) {
      if (hasChildren(member.second)) out.push_back(std::move(member.second));
    }
    v.AsObject().clear();
  }
}

}  // namespace

Value::Value(const Value& other) {
  // Containers are sized before the pointers into them are queued and are
  // never resized afterwards, so the queued destinations stay valid.
  std::vector<std::pair<const Value*, Value*>> work{{&other, this}};
  while (!work.empty()) {
    // Pairs are taken from the back, so the copy runs depth-first. For example, copying [1,[2]]
    // makes two default slots, then fills [2] before 1.
    auto [src, dst] = work.back();
    work.pop_back();
    switch (src->type()) {
      case Type::kNull:
        dst->v_ = nullptr;
        break;
      case Type::kBool:
        dst->v_ = src->AsBool();
        break;
      case Type::kNumber:
        dst->v_ = src->AsNumber();
        break;
      case Type::kString:
        dst->v_ = src->AsString();
        break;
      case Type::kArray: {
        const Array& from = src->AsArray();
        dst->v_ = Array(from.size());
        Array& to = dst->AsArray();
        for (size_t i = 0; i < from.size(); ++i) {
          work.emplace_back(&from[i], &to[i]);
        }
        break;
      }
      case Type::kObject: {
        const Object& from = src->AsObject();
        Object members;
        members.reserve(from.size());
        // Keys are copied first, with placeholder values, to keep the source's member order. The
        // values are filled in later from the work list.
        for (const auto& m : from) members.emplace_back(m.first, Value());
        dst->v_ = std::move(members);
        Object& to = dst->AsObject();
        for (size_t i = 0; i < from.size(); ++i) {
          work.emplace_back(&from[i].second, &to[i].second);
        }
        break;
      }
    }
  }
}

Value& Value::operator=(const Value& other) {
  // The copy is complete before *this changes, so an exception while copying leaves the target as
  // it was.
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value::~Value() {
  if (!hasChildren(*this)) return;
  std::vector<Value> pending;
  takeChildren(*this, pending);
  // Each popped value has its nested children queued before it is destroyed at the end of the
  // iteration. Its own destructor then returns at the first check, so the nesting unwinds here
  // rather than recursively.
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    takeChildren(v, pending);
  }
}

const Value* Value::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  const Object& members = AsObject();
  // The search runs from the end, so when a key repeats, the last member wins.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

const char* Value::TypeName() const {
  switch (type()) {
    case Type::kNull:
      return "null";
    case Type::kBool:
      return "bool";
    case Type::kNumber:
      return "number";
    case Type::kString:
      return "string";
    case Type::kArray:
      return "array";
    case Type::kObject:
      return "object";
  }
  return "unknown";
}

errors::Error TypeMismatch(std::string_view what, const Value& got,
                           std::string_view want) {
  // This builds messages such as "top-level value is an array, not an object". Null takes no
  // article, and bool is spelled "boolean".
  const char* article = "a ";
  const char* name = got.TypeName();
  switch (got.type()) {
    case Value::Type::kNull:
      article = "";
      break;
    case Value::Type::kBool:
      name = "boolean";
      break;
    case Value::Type::kArray:
    case Value::Type::kObject:
      article = "an ";
      break;
    default:
      break;
  }
  std::string text(what);
  text += " is ";
  text += article;
  text += name;
  text += ", not ";
  text += want;
  return errors::Error::New(std::move(text));
}

}  // namespace vemra::json
