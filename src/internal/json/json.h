#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "internal/errors/error.h"

// The JSON codec of the program: a decoder into a generic value tree and
// the encoders of the two written forms (the compact wire form of uploads
// and the indented configuration file).
//
// Everything here copes with deep trees without deep recursion: decoding,
// encoding, copying and destroying a value walk the tree with explicit
// work lists, so a maximally nested document is safe on a small thread
// stack (the upload threads run on 256 KiB).
namespace vemra::json {

class Value;
using Array = std::vector<Value>;
/// Members in document order; a key that occurs twice is kept twice here
/// (Find() and the encoder take the last one), so that readers which care
/// about order, like the configuration, can see every occurrence.
using Object = std::vector<std::pair<std::string, Value>>;

/// The deepest nesting of arrays and objects that Decode accepts.
inline constexpr size_t kMaxDepth = 10000;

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

  /// Deep copy; iterative, see the namespace comment.
  Value(const Value& other);
  Value& operator=(const Value& other);
  /// Moves are shallow: the source is left holding an empty container of
  /// the same type (or its scalar).
  Value(Value&& other) noexcept = default;
  Value& operator=(Value&& other) noexcept = default;
  /// Iterative, see the namespace comment.
  ~Value();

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
///   one too small for a double reads as 0 (with its sign).
/// - Each invalid UTF-8 byte in a string becomes U+FFFD, and so does each
///   unpaired surrogate escape.
/// - Nesting deeper than kMaxDepth levels is an error.
/// - Any top-level value is accepted, null included; callers that need an
///   object test the type (see TypeMismatch).
/// On failure the error text names the fault and its byte offset, e.g.
/// "invalid character 'x' looking for beginning of value at offset 12" or
/// "unexpected end of JSON input at offset 0", and the value is null.
errors::Result<Value> Decode(std::string_view text);

/// The error for a decoded value of the wrong type:
/// "<what> is <a/an type of got>, not <want>", e.g.
/// TypeMismatch("top-level value", v, "an object") ->
/// "top-level value is an array, not an object".
errors::Error TypeMismatch(std::string_view what, const Value& got,
                           std::string_view want);

/// The compact wire form: no white space, object members sorted by key
/// bytes at every level (a duplicated key written once, with its last
/// value), strings escaped by QuoteString, numbers by FormatNumber. A
/// number that is not finite (Decode never yields one) is written as null
/// so that the output always stays valid JSON.
std::string Encode(const Value& value);

/// A JSON string literal with quotes: \" \\ \b \f \n \r \t, other controls
/// as \u00XX (lower-case hex), "<" ">" "&" as \u003c \u003e \u0026, U+2028
/// and U+2029 escaped, each invalid UTF-8 byte as \ufffd; everything else
/// (U+007F and non-ASCII included) as UTF-8.
std::string QuoteString(std::string_view s);

/// The shortest decimal text that reads back as the same double; plain
/// notation for 0 and magnitudes in [1e-6, 1e21), exponent notation
/// ("1e+21", "1e-7", "1.5e-7") otherwise; negative zero as "-0". NaN and
/// the infinities, which JSON cannot express, as "null".
std::string FormatNumber(double d);

/// The indented written form of an object whose values are all strings,
/// members in the order given (duplicates are the caller's business):
/// "{\n  \"key\": \"value\",\n  \"key2\": \"value2\"\n}" with keys and
/// values through QuoteString and no line feed after the closing brace;
/// "{}" for no members.
std::string EncodeStringMembers(
    const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace vemra::json
