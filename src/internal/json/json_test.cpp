/*
 * Tests the codec through its public functions: shortest number text after a round trip through
 * Decode and Encode, string escapes and repairs in both directions, exact syntax-error texts and
 * offsets, duplicate keys, member sorting, deep copies, the nesting limit and the indented form.
 * decodeEncode and decodeError wrap the two directions. runOnSmallStack runs the deep-tree cases
 * on a 256 KiB thread, so that any recursive walk over 10000 levels would overflow the stack.
 */
#include "internal/json/json.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vemra::json {
namespace {

// EXPECT rather than ASSERT lets a case table go on after one failure. A failed decode still
// yields the null value, which encodes as "null".
std::string decodeEncode(std::string_view text) {
  auto r = Decode(text);
  EXPECT_TRUE(r.ok()) << "input: " << text << " error: " << r.err().Text();
  return Encode(r.value());
}

std::string decodeError(std::string_view text) {
  auto r = Decode(text);
  EXPECT_FALSE(r.ok()) << "input: " << text;
  return r.err().Text();
}

// Runs `fn` on a thread with the stack size of the upload threads, so a
// recursive walk over a deep tree would crash the test.
void runOnSmallStack(std::function<void()> fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes. fn
  // is passed by address and stays alive because the thread is joined before this returns.
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(JSONNumberTest, ShortestRoundTripForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Traced examples: 12345678901234567890 reads as the double 12345678901234567168, whose shortest
  // digits are 17 long with the point after 20, so three zeros pad them. 9007199254740993 is
  // 2^53+1, which a double cannot hold, so it reads as 2^53. 123456789e-14 is 1.23456789e-6, just
  // inside the plain range. 1e-400 and the long fraction lie below the smallest double; the
  // decoder places their first digit at a negative power of ten, so they read as zero with their
  // sign.
  const Case cases[] = {
      {"48.10", "48.1"},
      {"11.5", "11.5"},
      {"1e3", "1000"},
      {"1E3", "1000"},
      {"1e+3", "1000"},
      {"0.0000001", "1e-7"},
      {"0.000001", "0.000001"},
      {"0.0000015", "0.0000015"},
      {"0.00000015", "1.5e-7"},
      {"1e21", "1e+21"},
      {"1e20", "100000000000000000000"},
      {"999999999999999900000", "999999999999999900000"},
      {"-1e21", "-1e+21"},
      {"1.5e300", "1.5e+300"},
      {"12345678901234567890", "12345678901234567000"},
      {"9007199254740993", "9007199254740992"},
      {"9007199254740992", "9007199254740992"},
      {"123456789e-15", "1.23456789e-7"},
      {"123456789e-14", "0.00000123456789"},
      {"0", "0"},
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"0e10", "0"},
      {"-0e-10", "-0"},
      {"0.1", "0.1"},
      {"-0.1", "-0.1"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"100", "100"},
      {"-42", "-42"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"5e-324", "5e-324"},
      {"2.2250738585072014e-308", "2.2250738585072014e-308"},
      {"1e-400", "0"},
      {"-1e-400", "-0"},
      {"0.000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000"
       "00000001",
       "0"},
      {"123e-2", "1.23"},
      {"1.000000000000000000000000001", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeEncode(c.in), c.out) << "input: " << c.in;
  }
}

// Each boundary is checked from both sides: the double just below 1e21 still prints plain, and the
// one just below 1e-6 switches to exponent form.
TEST(JSONNumberTest, FormatNumberDirect) {
  EXPECT_EQ(FormatNumber(1e21), "1e+21");
  EXPECT_EQ(FormatNumber(std::nextafter(1e21, 0)), "999999999999999900000");
  EXPECT_EQ(FormatNumber(1e-6), "0.000001");
  EXPECT_EQ(FormatNumber(std::nextafter(1e-6, 0)), "9.999999999999997e-7");
  EXPECT_EQ(FormatNumber(-0.0), "-0");
  EXPECT_EQ(FormatNumber(std::numeric_limits<double>::max()),
            "1.7976931348623157e+308");
  EXPECT_EQ(FormatNumber(std::numeric_limits<double>::denorm_min()), "5e-324");
  EXPECT_EQ(FormatNumber(1e100), "1e+100");
  EXPECT_EQ(FormatNumber(123.456), "123.456");
}

TEST(JSONNumberTest, BeyondDoubleRangeIsAnError) {
  EXPECT_EQ(decodeError("1e309"),
            "number 1e309 is beyond the range of a double at offset 0");
  EXPECT_EQ(decodeError("[-1e400]"),
            "number -1e400 is beyond the range of a double at offset 1");
  // Here the first nonzero digit is the first integer digit, so the magnitude is 1-0-1+308 = 308.
  // That is not negative, so the number counts as too large.
  EXPECT_EQ(decodeError("1.8e308"),
            "number 1.8e308 is beyond the range of a double at offset 0");
  // The exponent stops growing once it reaches 1e9, so this 21-digit exponent gives a large
  // positive magnitude rather than wrapping.
  EXPECT_EQ(decodeError("1e999999999999999999999"),
            "number 1e999999999999999999999 is beyond the range of a double "
            "at offset 0");
  // Only the first 40 characters of the number are quoted, followed by "...".
  EXPECT_EQ(decodeError(std::string(400, '9')),
            "number " + std::string(40, '9') +
                "... is beyond the range of a double at offset 0");
  // A huge exponent on a zero mantissa is still zero.
  EXPECT_EQ(decodeEncode("0e999999999999"), "0");
  EXPECT_EQ(decodeEncode("0.000e999"), "0");
  // Leading zeros of the fraction count towards the magnitude.
  EXPECT_EQ(decodeEncode("0.0001e-330"), "0");
  EXPECT_EQ(decodeError("0.001e312"),
            "number 0.001e312 is beyond the range of a double at offset 0");
}

// Values built in code can hold what Decode never yields. Both the tree encoder and FormatNumber
// turn them into null.
TEST(JSONNumberTest, NonFiniteEncodesAsNull) {
  EXPECT_EQ(Encode(Value(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(Encode(Value(std::nan(""))), "null");
  EXPECT_EQ(FormatNumber(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JSONStringTest, QuoteStringEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\x0b", R"("\u000b")"},
      {"\x7f", "\"\x7f\""},
      {"<a>&", R"("\u003ca\u003e\u0026")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"\u2027\u202a", "\"\u2027\u202a\""},
      {"\u00e4\u20ac\U0001F600", "\"\u00e4\u20ac\U0001F600\""},
      {"\xff", R"("\ufffd")"},
      {"a\xc3", R"("a\ufffd")"},
      {"\xc3\x28", R"("\ufffd(")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // UTF-8 encoded surrogate
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // overlong
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // > U+10FFFF
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD stays as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteString(c.in), c.out) << "input: " << c.in;
  }
}

TEST(JSONStringTest, DecodeResolvesEscapesAndRepairsText) {
  struct Case {
    std::string in;   // JSON text
    std::string out;  // decoded string
  };
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e4\u20AC")", "A\u00e4\u20ac"},
      {R"("\u0000")", std::string("\0", 1)},
      {R"("\ud83d\ude00")", "\U0001F600"},
      {R"("\uD83D\uDE00")", "\U0001F600"},
      // Unpaired surrogate escapes: one U+FFFD each.
      {R"("\ud83d")", "\ufffd"},
      {R"("\ude00")", "\ufffd"},
      {R"("\ud83dx")", "\ufffdx"},
      {R"("\ud83d\u0041")", "\ufffdA"},
      {R"("\ud83d\ud83d\ude00")", "\ufffd\U0001F600"},
      {R"("\ude00\ud83d")", "\ufffd\ufffd"},
      {R"("\ud83d\n")", "\ufffd\n"},
      // Invalid UTF-8 bytes: one U+FFFD each; valid text is kept.
      {"\"\xff\"", "\ufffd"},
      {"\"a\xc3\"", "a\ufffd"},
      {"\"\xe2\x82\"", "\ufffd\ufffd"},
      {"\"\xed\xa0\x80\"", "\ufffd\ufffd\ufffd"},
      {"\"\xc0\xaf\"", "\ufffd\ufffd"},
      {"\"\xf0\x9f\x98\x80\"", "\U0001F600"},
      {"\"\x7f\"", "\x7f"},
      {"\"\u2028\"", "\u2028"},
  };
  for (const auto& c : cases) {
    auto r = Decode(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.err().Text();
    ASSERT_TRUE(r.value().IsString()) << c.in;
    EXPECT_EQ(r.value().AsString(), c.out) << "input: " << c.in;
  }
}

// "01" fails after the value because a leading 0 ends the number. "[1,]" fails because a comma in
// an array is always followed by a value.
TEST(JSONDecodeTest, SyntaxErrorsNameFaultAndOffset) {
  struct Case {
    std::string in;
    std::string err;
  };
  // An unexpected end is reported at the input's length, e.g. 6 for {"a":1. Other errors are
  // reported at the offending byte, which is shown raw when printable, escaped otherwise, and
  // named as a byte-order mark for U+FEFF.
  const Case cases[] = {
      {"", "unexpected end of JSON input at offset 0"},
      {"   ", "unexpected end of JSON input at offset 3"},
      {"{", "unexpected end of JSON input at offset 1"},
      {R"({"a":1)", "unexpected end of JSON input at offset 6"},
      {R"({"a")", "unexpected end of JSON input at offset 4"},
      {R"({"a":)", "unexpected end of JSON input at offset 5"},
      {R"(["a)", "unexpected end of JSON input at offset 3"},
      {R"("\u12)", "unexpected end of JSON input at offset 5"},
      {"tru", "unexpected end of JSON input at offset 3"},
      {"-", "unexpected end of JSON input at offset 1"},
      {"1.", "unexpected end of JSON input at offset 2"},
      {"1e", "unexpected end of JSON input at offset 2"},
      {"1e-", "unexpected end of JSON input at offset 3"},
      {"x", "invalid character 'x' looking for beginning of value at offset 0"},
      {"{} x", "invalid character 'x' after top-level value at offset 3"},
      {"{}{}", "invalid character '{' after top-level value at offset 2"},
      {"[1,]",
       "invalid character ']' looking for beginning of value at offset 3"},
      {"[1 2]", "invalid character '2' after array element at offset 3"},
      {R"({"a":1,})",
       "invalid character '}' looking for beginning of object key string at "
       "offset 7"},
      {"{a:1}",
       "invalid character 'a' looking for beginning of object key string at "
       "offset 1"},
      {R"({"a" 1})", "invalid character '1' after object key at offset 5"},
      {R"({"a":1 "b":2})",
       "invalid character '\"' after object key:value pair at offset 7"},
      {"'a'",
       "invalid character '\\'' looking for beginning of value at offset 0"},
      {"nul", "unexpected end of JSON input at offset 3"},
      {"nulL",
       "invalid character 'L' in literal null (expecting 'l') at offset 3"},
      {"True",
       "invalid character 'T' looking for beginning of value at offset 0"},
      {"falsy",
       "invalid character 'y' in literal false (expecting 'e') at offset 4"},
      {"truex", "invalid character 'x' after top-level value at offset 4"},
      {"01", "invalid character '1' after top-level value at offset 1"},
      {"+1",
       "invalid character '+' looking for beginning of value at offset 0"},
      {".5",
       "invalid character '.' looking for beginning of value at offset 0"},
      {"-a", "invalid character 'a' in numeric literal at offset 1"},
      {"1.e5",
       "invalid character 'e' after decimal point in numeric literal at offset "
       "2"},
      {"1ex",
       "invalid character 'x' in exponent of numeric literal at offset 2"},
      {"NaN",
       "invalid character 'N' looking for beginning of value at offset 0"},
      {"\"a\nb\"", "invalid character '\\n' in string literal at offset 2"},
      {"\"a\tb\"", "invalid character '\\t' in string literal at offset 2"},
      {std::string("\"\0\"", 3),
       "invalid character '\\x00' in string literal at offset 1"},
      {R"("\x")", "invalid character 'x' in string escape code at offset 2"},
      {R"("\U0041")",
       "invalid character 'U' in string escape code at offset 2"},
      {R"("\u00g0")",
       "invalid character 'g' in \\u hexadecimal character escape at offset 5"},
      {"\xef\xbb\xbf{}",
       "invalid character '\\ufeff' (byte-order mark) looking for beginning of "
       "value at offset 0"},
      {"\xef\xbb\xbf",
       "invalid character '\\ufeff' (byte-order mark) looking for beginning of "
       "value at offset 0"},
      {" \xef\xbb\xbf{}",
       "invalid character '\\ufeff' (byte-order mark) looking for beginning of "
       "value at offset 1"},
      {"\xff",
       "invalid character '\\xff' looking for beginning of value at offset 0"},
      {"\xc3\xa4",
       "invalid character '\xc3\xa4' looking for beginning of value at offset "
       "0"},
      {"\xc2\xa0{}",
       "invalid character '\\u00a0' looking for beginning of value at offset "
       "0"},
      {"{}\x0c", "invalid character '\\f' after top-level value at offset 2"},
      {"{}\x7f", "invalid character '\\x7f' after top-level value at offset 2"},
      {"\\",
       "invalid character '\\\\' looking for beginning of value at offset 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeError(c.in), c.err) << "input: " << c.in;
  }
}

// Any value may stand at top level, and space, tab, CR and LF are allowed around every token. The
// last check also shows that members come out sorted.
TEST(JSONDecodeTest, AcceptsEveryTopLevelValueAndWhiteSpace) {
  EXPECT_TRUE(Decode("null").value().IsNull());
  EXPECT_TRUE(Decode(" \t\r\n null \t\r\n").value().IsNull());
  EXPECT_TRUE(Decode("true").value().AsBool());
  EXPECT_FALSE(Decode("false").value().AsBool());
  EXPECT_EQ(Decode("\"s\"").value().AsString(), "s");
  EXPECT_EQ(Decode("[]").value().AsArray().size(), 0u);
  EXPECT_EQ(Decode("{}").value().AsObject().size(), 0u);
  EXPECT_EQ(Decode(" [ 1 , [ ] , { } ] ").value().AsArray().size(), 3u);
  EXPECT_EQ(decodeEncode(" { \"b\" : [ 1 , true , null ] , \"a\" : { } } "),
            R"({"a":{},"b":[1,true,null]})");
}

TEST(JSONDecodeTest, FailedDecodeLeavesNull) {
  // The partly built array is discarded, and the result holds null, not the elements read before
  // the error.
  auto r = Decode("[1, 2, x]");
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.value().IsNull());
}

TEST(JSONDecodeTest, DuplicateKeysKeptInOrderLastWins) {
  // All four members survive decoding. Find takes the last "a" (null) and the last "b" (the
  // object). Encode writes each key once with its last value, also inside the nested object, where
  // the duplicate "z" keeps [3].
  auto r = Decode(R"({"b":1,"a":2,"b":{"z":1,"z":[3]},"a":null})");
  ASSERT_TRUE(r.ok()) << r.err().Text();
  const Object& members = r.value().AsObject();
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].first, "b");
  EXPECT_EQ(members[1].first, "a");
  EXPECT_EQ(members[2].first, "b");
  EXPECT_EQ(members[3].first, "a");
  EXPECT_TRUE(r.value().Find("a")->IsNull());
  EXPECT_TRUE(r.value().Find("b")->IsObject());
  EXPECT_EQ(r.value().Find("c"), nullptr);
  EXPECT_EQ(Value(1.0).Find("a"), nullptr);
  EXPECT_EQ(Encode(r.value()), R"({"a":null,"b":{"z":[3]}})");
}

TEST(JSONDecodeTest, KeysAreExactBytes) {
  auto r = Decode(R"({"casenumber":1,"CaseNumber":2,"case\u006eumber":3})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().Find("casenumber")->AsNumber(), 3);
  EXPECT_EQ(r.value().Find("CaseNumber")->AsNumber(), 2);
  EXPECT_EQ(r.value().Find("CASENUMBER"), nullptr);
}

TEST(JSONEncodeTest, SortsMembersByKeyBytesAtEveryLevel) {
  // Sorting happens at every depth, through arrays too, and the empty key sorts first.
  EXPECT_EQ(
      decodeEncode(R"({"b":1,"a":{"y":2,"x":[{"d":1,"c":2}]},"B":0,"":5})"),
      R"({"":5,"B":0,"a":{"x":[{"c":2,"d":1}],"y":2},"b":1})");
  // Byte order: non-ASCII after ASCII, shorter prefix first.
  EXPECT_EQ(decodeEncode("{\"\xc3\xa4\":1,\"z\":2,\"ab\":3,\"a\":4}"),
            "{\"a\":4,\"ab\":3,\"z\":2,\"\xc3\xa4\":1}");
  // Keys are escaped like values.
  EXPECT_EQ(Encode(Value(Object{{"<k>", Value("&")}})),
            R"({"\u003ck\u003e":"\u0026"})");
}

TEST(JSONEncodeTest, ValuesBuiltInCode) {
  Value v(Object{{"n", Value(1.5)},
                 {"s", Value("x\ny")},
                 {"a", Value(Array{Value(), Value(true), Value(false)})},
                 {"e", Value(Array{})},
                 {"o", Value(Object{})}});
  EXPECT_EQ(Encode(v),
            R"({"a":[null,true,false],"e":[],"n":1.5,"o":{},"s":"x\ny"})");
  EXPECT_EQ(Encode(Value()), "null");
  EXPECT_EQ(Encode(Value("\xff")), R"("\ufffd")");
}

TEST(JSONEncodeTest, ReencodingIsStable) {
  const char* inputs[] = {
      R"({"z":[1,2.5,-0,1e-7,{"b":"\u003c","a":"\ud83d"}],"a":"\u2028"})",
      "[\"\xff\xfe\", 12345678901234567890, 1e300, {\"x\":{\"x\":{}}}]",
  };
  for (const char* in : inputs) {
    const std::string once = decodeEncode(in);
    EXPECT_EQ(decodeEncode(once), once) << in;
  }
}

TEST(JSONValueTest, CopyIsDeepAndIndependent) {
  Value original = Decode(R"({"a":[1,{"b":"c"}],"d":"e"})").take();
  Value copy = original;
  // Changes a leaf deep inside the copy; the original must not see it.
  copy.AsObject()[0].second.AsArray()[1].AsObject()[0].second =
      Value("changed");
  EXPECT_EQ(Encode(original), R"({"a":[1,{"b":"c"}],"d":"e"})");
  EXPECT_EQ(Encode(copy), R"({"a":[1,{"b":"changed"}],"d":"e"})");
  Value assigned;
  assigned = copy;
  const Value& alias = assigned;
  assigned = alias;  // self-assignment keeps the value
  EXPECT_EQ(Encode(assigned), Encode(copy));
}

TEST(JSONValueTest, TypeMismatchText) {
  EXPECT_EQ(TypeMismatch("top-level value", Value(Array{}), "an object").Text(),
            "top-level value is an array, not an object");
  EXPECT_EQ(TypeMismatch("value of api_key", Value(1.0), "a string").Text(),
            "value of api_key is a number, not a string");
  EXPECT_EQ(TypeMismatch("x", Value(true), "a string").Text(),
            "x is a boolean, not a string");
  EXPECT_EQ(TypeMismatch("x", Value(), "a string").Text(),
            "x is null, not a string");
  EXPECT_EQ(TypeMismatch("x", Value(Object{}), "a string").Text(),
            "x is an object, not a string");
  EXPECT_EQ(TypeMismatch("x", Value("s"), "an object").Text(),
            "x is a string, not an object");
}

TEST(JSONDepthTest, DeepNestingWithinLimitIsSafeOnSmallStack) {
  // kMaxDepth brackets is exactly the limit. The depth check runs before a container is pushed, so
  // the last '[' sees 9999 open frames and is accepted.
  std::string deepArrays =
      std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  std::string deepObjects;
  for (size_t i = 0; i < kMaxDepth; ++i) deepObjects += "{\"k\":";
  deepObjects += "null";
  deepObjects += std::string(kMaxDepth, '}');
  for (const std::string* text : {&deepArrays, &deepObjects}) {
    runOnSmallStack([text] {
      auto r = Decode(*text);
      ASSERT_TRUE(r.ok()) << r.err().Text();
      // Copy, move, assignment and the destructors at the end of the lambda all walk the
      // 10000-level tree on the small stack too.
      Value copy = r.value();
      EXPECT_EQ(Encode(copy), *text);
      Value moved = std::move(copy);
      copy = moved;  // assign over a moved-from value
      EXPECT_EQ(Encode(copy), *text);
    });
  }
}

TEST(JSONDepthTest, NestingBeyondLimitIsAnError) {
  // The 10001st '[' finds 10000 open frames, so the error points at its offset, 10000.
  const std::string tooDeep = std::string(kMaxDepth + 1, '[');
  EXPECT_EQ(decodeError(tooDeep),
            "nesting deeper than 10000 levels at offset 10000");
  std::string mixed;
  // Alternating arrays and single-key objects reach the limit with both kinds of container. The
  // final '{' is the one refused, at the last offset.
  for (size_t i = 0; i < kMaxDepth; ++i) mixed += i % 2 ? "{\"a\":" : "[";
  mixed += "{";
  runOnSmallStack([&] {
    EXPECT_EQ(decodeError(mixed),
              "nesting deeper than 10000 levels at offset " +
                  std::to_string(mixed.size() - 1));
  });
  // An unterminated document at the limit fails without deep recursion.
  runOnSmallStack([] {
    // The 1 fills the innermost array, and then the input ends at offset 10001, its length. The
    // open frames sit side by side in a vector rather than inside each other, so discarding them
    // stays shallow.
    EXPECT_EQ(decodeError(std::string(kMaxDepth, '[') + "1"),
              "unexpected end of JSON input at offset 10001");
  });
}

TEST(JSONIndentedTest, EncodeStringMembers) {
  EXPECT_EQ(EncodeStringMembers({{"api_key", "k<1>"},
                                 {"api_url", "https://example.com"},
                                 {"pdf_dir", ""},
                                 {"json_dir", "/data/\"json\"\n"},
                                 {"quarantine_dir", "\xff\u2028"}}),
            "{\n"
            "  \"api_key\": \"k\\u003c1\\u003e\",\n"
            "  \"api_url\": \"https://example.com\",\n"
            "  \"pdf_dir\": \"\",\n"
            "  \"json_dir\": \"/data/\\\"json\\\"\\n\",\n"
            "  \"quarantine_dir\": \"\\ufffd\\u2028\"\n"
            "}");
  EXPECT_EQ(EncodeStringMembers({{"a", "b"}}), "{\n  \"a\": \"b\"\n}");
  EXPECT_EQ(EncodeStringMembers({}), "{}");
  // The written form reads back to the same members.
  auto r = Decode(EncodeStringMembers({{"k", "\x01\xc3\xa4<"}}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().Find("k")->AsString(), "\x01\xc3\xa4<");
}

}  // namespace
}  // namespace vemra::json
