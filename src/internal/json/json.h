#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "internal/errors/error.h"

// The JSON codec of the program: a decoder into a generic value tree and
// the encoders of the two written forms (the compact wire form of uploads
// and the indented configuration file).
namespace vemra::json {

class Value;
using Array = std::vector<Value>;
/// Members in document order; a key that occurs twice is kept twice here
/// (Find() and the encoder take the last one), so that readers which care
/// about order, like the configuration, can see every occurrence.
using Object = std::vector<std::pair<std::string, Value>>;

class Value {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool IsNull() const { return type() == Type::kNull; }
  bool IsBool() const { return type() == Type::kBool; }
  bool IsNumber() const { return type() == Type::kNumber; }
  bool IsString() const { return type() == Type::kString; }
  bool IsArray() const { return type() == Type::kArray; }
  bool IsObject() const { return type() == Type::kObject; }

  /// Accessors; calling one for another type is a programming error.
  bool AsBool() const { return std::get<bool>(v_); }
  double AsNumber() const { return std::get<double>(v_); }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  const Array& AsArray() const { return std::get<Array>(v_); }
  const Object& AsObject() const { return std::get<Object>(v_); }
  Array& AsArray() { return std::get<Array>(v_); }
  Object& AsObject() { return std::get<Object>(v_); }

  /// For an object: the value of the last member named exactly `key`, or
  /// nullptr when there is none (or this is not an object).
  const Value* Find(std::string_view key) const;

  /// A short name of the type for error texts: "null", "bool", "number",
  /// "string", "array", "object".
  const char* TypeName() const;

 private:
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> v_;
};

/// Decodes one JSON text (RFC 8259) into a value tree.
/// - White space around the value is allowed; anything else after it is an
///   error. A byte-order mark is an error.
/// - Numbers become doubles; a number beyond the double range is an error,
///   one too small for a double reads as 0.
/// - Each invalid UTF-8 byte in a string becomes U+FFFD, and so does each
///   unpaired surrogate escape.
/// - Nesting deeper than 10000 levels is an error (the decoder must not
///   exhaust a small thread stack).
/// On failure the error text names the fault and its byte offset.
errors::Result<Value> Decode(std::string_view text);

/// The compact wire form: no white space, object members sorted by key
/// bytes at every level (a duplicated key written once, with its last
/// value), strings escaped by QuoteString, numbers by FormatNumber.
std::string Encode(const Value& value);

/// A JSON string literal with quotes: \" \\ \b \f \n \r \t, other controls
/// as \u00XX (lower-case hex), "<" ">" "&" as \u003c \u003e \u0026, U+2028
/// and U+2029 escaped, each invalid UTF-8 byte as \ufffd; everything else
/// (U+007F and non-ASCII included) as UTF-8.
std::string QuoteString(std::string_view s);

/// The shortest decimal text that reads back as the same double; plain
/// notation for 0 and magnitudes in [1e-6, 1e21), exponent notation
/// ("1e+21", "1e-7") otherwise; negative zero as "-0".
std::string FormatNumber(double d);

}  // namespace vemra::json
