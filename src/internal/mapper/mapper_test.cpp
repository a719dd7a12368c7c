/*
 * Checks the record translation end to end. applyMapping and buildInformed get decoded records,
 * and their results are compared as compact encoded text. resolvePath is probed on one fixed
 * document. buildJSONBody runs against real files in a temporary directory, covering blank
 * content, decode failures, read errors, FIFOs and large records. The expected strings also pin
 * the wire form: keys come out sorted, '<' and '&' are escaped, and numbers are written in
 * shortest form.
 */
#include "internal/mapper/mapper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "e2e/harness.h"

namespace vemra::mapper {
namespace {

using e2e::TempDir;
using e2e::WriteFile;

// A decode failure is reported with the decoder's message, but EXPECT does not stop the test, so
// later expectations may fail as well.
json::Value parse(std::string_view text) {
  auto r = json::Decode(text);
  EXPECT_TRUE(r.ok()) << r.err().Text();
  return r.take();
}

// The body for a record file holding `content`.
errors::Result<std::string> bodyFor(const std::string& content,
                                    const std::string& name = "record.json") {
  // The file is written and read while `dir` is in scope, so buildJSONBody sees a regular file
  // holding exactly `content`; `name` matters only where an error quotes the base name.
  TempDir dir;
  WriteFile(dir / name, content);
  return buildJSONBody(dir / name);
}

// Comparing through json::Encode checks the exact bytes sent, including key order and escaping.
std::string mapped(std::string_view record) {
  json::Value source = parse(record);
  return json::Encode(applyMapping(&source));
}

std::string informed(std::string_view record) {
  json::Value source = parse(record);
  return json::Encode(json::Value(buildInformed(&source)));
}

// Traces one record through every rule. "extra" is dropped, caseinfo null maps to null, and
// casecategory and caselocation are absent, so their keys are too. 48.10 is written as 48.1.
// Station 1 keeps only Engine 1, because neither the empty name nor the text "x" counts. The
// nameless department vanishes, and Station 2 gets null vehicles because it has no caseVehicles.
TEST(MapperTest, WorkedExampleByteForByte) {
  auto body = bodyFor(
      R"({"casenumber": "E-17", "caseheadword": "Fire <building>", "casetime": "2024-05-01T10:15:00", "caselat": 48.10, "caselon": 11.5, "caseinfo": null, "extra": true, "caseDepartments": [{"viewName": "Station 1", "caseVehicles": [{"viewName": "Engine 1"}, {"viewName": ""}, "x"]}, {"viewName": ""}, {"viewName": "Station 2"}]})"
      "\n");
  ASSERT_TRUE(body.ok()) << body.err().Text();
  EXPECT_EQ(
      body.value(),
      R"({"incidentId":"E-17","incidentInfo":null,"incidentInformed":[{"department":"Station 1","vehicles":["Engine 1"]},{"department":"Station 2","vehicles":null}],"incidentLatitude":48.1,"incidentLongitude":11.5,"incidentStart":"2024-05-01T10:15:00","incidentTitle":"Fire \u003cbuilding\u003e"})");
}

// Pins the table row by row and in order; a change to a mapping must change this list with it.
TEST(MapperTest, TableRows) {
  const std::pair<const char*, const char*> expected[] = {
      {"incidentId", "casenumber"},
      {"incidentTitle", "caseheadword"},
      {"incidentStart", "casetime"},
      {"incidentCategory", "casecategory"},
      {"incidentLocation", "caselocation"},
      {"incidentLatitude", "caselat"},
      {"incidentLongitude", "caselon"},
      {"incidentInfo", "caseinfo"},
  };
  ASSERT_EQ(defaultFieldMapping.size(), std::size(expected));
  for (size_t i = 0; i < defaultFieldMapping.size(); ++i) {
    EXPECT_EQ(defaultFieldMapping[i].outputKey, expected[i].first);
    EXPECT_EQ(defaultFieldMapping[i].sourcePath, expected[i].second);
  }
}

// The record lists its members in reverse, yet the output is sorted by key, with incidentInformed
// placed alphabetically among the others.
TEST(MapperTest, EveryFieldInSortedOrder) {
  EXPECT_EQ(
      mapped(R"({"caseinfo":"i","caselon":2,"caselat":1,"caselocation":"l",
                 "casecategory":"c","casetime":"t","caseheadword":"h",
                 "casenumber":"n","caseDepartments":[{"viewName":"D"}]})"),
      R"({"incidentCategory":"c","incidentId":"n","incidentInfo":"i",)"
      R"("incidentInformed":[{"department":"D","vehicles":null}],)"
      R"("incidentLatitude":1,"incidentLocation":"l","incidentLongitude":2,)"
      R"("incidentStart":"t","incidentTitle":"h"})");
}

TEST(MapperTest, ApplyMappingCases) {
  struct Case {
    const char* record;
    const char* out;
  };
  // 9007199254740993 comes back as ...992 because numbers pass through a double, which cannot hold
  // 2^53 + 1. 1e21 is written with an exponent as 1e+21, while 1e3 is written out as 1000.
  const Case cases[] = {
      // Missing members leave their keys out; null members map to null.
      {R"({})", "{}"},
      {R"({"casenumber":null})", R"({"incidentId":null})"},
      {R"({"extra":1,"other":{"casenumber":"x"}})", "{}"},
      // Keys compare exactly.
      {R"({"CaseNumber":"x","CASENUMBER":"y","casenumber ":"z"})", "{}"},
      // Any type is taken over; objects and arrays keep their content,
      // re-sorted and re-encoded.
      {R"({"casenumber":true,"caseinfo":[3,{"b":1,"a":"<"}],
           "casetime":{"z":0.0000001,"y":{"d":[],"c":{}}}})",
       R"({"incidentId":true,"incidentInfo":[3,{"a":"\u003c","b":1}],)"
       R"("incidentStart":{"y":{"c":{},"d":[]},"z":1e-7}})"},
      // Of a duplicated key the last value counts.
      {R"({"casenumber":"a","casenumber":"b"})", R"({"incidentId":"b"})"},
      // Numbers by the wire rules.
      {R"({"caselat":1e3,"caselon":-0,"caseinfo":12345678901234567890,
           "casenumber":9007199254740993,"casetime":1e21,
           "caseheadword":0.0000001})",
       R"({"incidentId":9007199254740992,"incidentInfo":12345678901234567000,)"
       R"("incidentLatitude":1000,"incidentLongitude":-0,)"
       R"("incidentStart":1e+21,"incidentTitle":1e-7})"},
      // Texts by the wire rules; a lone surrogate escape and an invalid
      // byte were read as U+FFFD, which is written as it is.
      {"{\"casenumber\":\"a\\u2028b&\\u0001\\ud800\xff\\u007f\"}",
       "{\"incidentId\":"
       "\"a\\u2028b\\u0026\\u0001\xef\xbf\xbd\xef\xbf\xbd\x7f\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapped(c.record), c.out) << "record: " << c.record;
  }
  // An absent record gives an empty object, not null.
  EXPECT_EQ(json::Encode(applyMapping(nullptr)), "{}");
}

TEST(MapperTest, ResolvePath) {
  const json::Value data = parse(
      R"({"a":{"b":{"c":1},"n":null,"s":"x"},"top":null,"":{"":2},"a.b":3})");
  struct Case {
    const char* path;
    const char* found;  // encoded value, or nullptr for not found
  };
  // Paths split on every '.'. So "" is the single empty key, and "." is two empty keys that reach
  // the 2. "a." asks for an empty key inside a and fails, and the member literally named "a.b" can
  // never be reached.
  const Case cases[] = {
      {"a", R"({"b":{"c":1},"n":null,"s":"x"})"},
      {"a.b.c", "1"},
      {"a.b", R"({"c":1})"},
      {"a.n", "null"},
      {"top", "null"},
      {"a.s.x", nullptr},    // through a text
      {"a.n.x", nullptr},    // through a null
      {"a.b.c.d", nullptr},  // through a number
      {"a.missing", nullptr},
      {"A", nullptr},
      {"missing", nullptr},
      {"a.b", R"({"c":1})"},  // "a.b" is a path, not the key "a.b"
      {"", R"({"":2})"},
      {".", "2"},
      {"a.", nullptr},
  };
  for (const auto& c : cases) {
    const json::Value* v = resolvePath(&data, c.path);
    if (c.found == nullptr) {
      EXPECT_EQ(v, nullptr) << "path: " << c.path;
    } else {
      ASSERT_NE(v, nullptr) << "path: " << c.path;
      EXPECT_EQ(json::Encode(*v), c.found) << "path: " << c.path;
    }
  }
  EXPECT_EQ(resolvePath(nullptr, "a"), nullptr);
  const json::Value notObject = parse("[1]");
  // An array root is not an object, so "0" is not taken as an index.
  EXPECT_EQ(resolvePath(&notObject, "0"), nullptr);
}

TEST(MapperTest, BuildInformedCases) {
  struct Case {
    const char* record;
    const char* out;
  };
  // A name of two spaces counts as non-empty, and duplicate viewName keys keep "B". The last case
  // yields nothing even though its first caseDepartments was a valid array.
  const Case cases[] = {
      {R"({})", "[]"},
      {R"({"caseDepartments":null})", "[]"},
      {R"({"caseDepartments":{"viewName":"A"}})", "[]"},
      {R"({"caseDepartments":"A"})", "[]"},
      {R"({"caseDepartments":[]})", "[]"},
      // Departments that are not objects or lack a non-empty text name.
      {R"({"caseDepartments":["A",1,null,[],{},{"viewName":""},
           {"viewName":5},{"viewName":null},{"viewName":["A"]},
           {"ViewName":"A"}]})",
       "[]"},
      // Vehicles: missing, not an array, or none with a usable name -> null.
      {R"({"caseDepartments":[{"viewName":"A"},
           {"viewName":"B","caseVehicles":{"viewName":"V"}},
           {"viewName":"C","caseVehicles":[]},
           {"viewName":"D","caseVehicles":["V",1,null,{},{"viewName":""},
                                           {"viewName":7},{"viewName":null}]}]})",
       R"([{"department":"A","vehicles":null},{"department":"B","vehicles":null},)"
       R"({"department":"C","vehicles":null},{"department":"D","vehicles":null}])"},
      // Order, duplicates and untrimmed names are kept; other members go.
      {R"({"caseDepartments":[{"viewName":"  ","id":1,"caseVehicles":[
             {"viewName":"V2","x":1},{"viewName":" "},{"viewName":"V2"}]},
           {"viewName":"A"},{"viewName":"A","viewName":"B"}]})",
       R"([{"department":"  ","vehicles":["V2"," ","V2"]},)"
       R"({"department":"A","vehicles":null},{"department":"B","vehicles":null}])"},
      // Of a duplicated caseDepartments the last counts.
      {R"({"caseDepartments":[{"viewName":"A"}],"caseDepartments":7})", "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(informed(c.record), c.out) << "record: " << c.record;
  }
  EXPECT_TRUE(buildInformed(nullptr).empty());
  // No department qualifies: no incidentInformed member at all.
  EXPECT_EQ(mapped(R"({"casenumber":"x","caseDepartments":[{"viewName":""}]})"),
            R"({"incidentId":"x"})");
}

// Blankness follows Unicode White_Space, so no-break, em, ideographic and line-separator spaces
// count like ASCII blanks.
TEST(MapperBodyTest, BlankContentIsTheEmptyFileSentinel) {
  const std::string blanks[] = {
      "",
      " ",
      " \t\r\n\v\f",
      "\xc2\x85\xc2\xa0",                      // U+0085, U+00A0
      "\xe2\x80\x83\xe3\x80\x80\xe2\x80\xa8",  // U+2003, U+3000, U+2028
  };
  for (const auto& content : blanks) {
    auto body = bodyFor(content);
    ASSERT_FALSE(body.ok()) << "content: " << content;
    EXPECT_TRUE(body.err().Is(errors::ErrEmptyFile()));
    EXPECT_EQ(body.err().Text(), "file is empty");
    EXPECT_FALSE(body.err().Cause()) << "must not be wrapped";
  }
}

TEST(MapperBodyTest, InvalidContentNamesTheBaseName) {
  struct Case {
    std::string content;
    std::string err;
  };
  // A byte-order mark is not white space, so the content is not blank and reaches the decoder,
  // which rejects it at offset 0. U+00A0 is blank to the emptiness check but not to the decoder.
  // Offsets count bytes: the unterminated object is 19 bytes long.
  const Case cases[] = {
      {"\xef\xbb\xbf",
       "invalid JSON in in.json: invalid character '\\ufeff' (byte-order mark) "
       "looking for beginning of value at offset 0"},
      {"\xef\xbb\xbf{}",
       "invalid JSON in in.json: invalid character '\\ufeff' (byte-order mark) "
       "looking for beginning of value at offset 0"},
      {"[]",
       "invalid JSON in in.json: top-level value is an array, not an object"},
      {"[{\"casenumber\":1}]",
       "invalid JSON in in.json: top-level value is an array, not an object"},
      {"\"x\"",
       "invalid JSON in in.json: top-level value is a string, not an object"},
      {" 12 ",
       "invalid JSON in in.json: top-level value is a number, not an object"},
      {"true",
       "invalid JSON in in.json: top-level value is a boolean, not an object"},
      {"{\"casenumber\":\"E-1\"",
       "invalid JSON in in.json: unexpected end of JSON input at offset 19"},
      {"{} {}",
       "invalid JSON in in.json: invalid character '{' after top-level value "
       "at offset 3"},
      {"{\"caselat\":1e999}",
       "invalid JSON in in.json: number 1e999 is beyond the range of a double "
       "at offset 11"},
      {"\xc2\xa0\xe2\x80\x83x",
       "invalid JSON in in.json: invalid character '\\u00a0' looking for "
       "beginning of value at offset 0"},
  };
  for (const auto& c : cases) {
    auto body = bodyFor(c.content, "in.json");
    ASSERT_FALSE(body.ok()) << "content: " << c.content;
    EXPECT_EQ(body.err().Text(), c.err);
    EXPECT_FALSE(body.err().Is(errors::ErrEmptyFile()));
    // The decoder's error stays reachable behind the prefix.
    ASSERT_TRUE(body.err().Cause());
    // Rebuilding the full text from the cause shows that the prefix is added exactly once.
    EXPECT_EQ("invalid JSON in in.json: " + body.err().Cause().Text(), c.err);
  }
}

// A null top level and an object with no mapped member both give "{}", so the body alone cannot
// tell them apart.
TEST(MapperBodyTest, TopLevelNullIsAnEmptyObject) {
  for (const char* content : {"null", " \n null \n"}) {
    auto body = bodyFor(content);
    ASSERT_TRUE(body.ok()) << body.err().Text();
    EXPECT_EQ(body.value(), "{}");
  }
  auto empty = bodyFor("{\"extra\":1}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), "{}");
}

// A missing file fails at open and keeps ENOENT; a directory opens but fails at read, so its
// message names the read stage.
TEST(MapperBodyTest, ReadErrorsNameThePath) {
  TempDir dir;
  const std::string missing = dir / "gone.json";
  auto body = buildJSONBody(missing);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.err().Text(),
            "open " + missing + ": no such file or directory");
  EXPECT_EQ(body.err().Errno(), ENOENT);

  const std::string directory = dir / "sub.json";
  ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
  body = buildJSONBody(directory);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.err().Text(), "read " + directory + ": is a directory");
}

// A non-blocking open of a FIFO for reading succeeds with no writer, and the read then returns no
// bytes, so the result is the empty-file sentinel rather than a hang.
TEST(MapperBodyTest, FIFOWithoutWriterDoesNotBlock) {
  TempDir dir;
  const std::string fifo = dir / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto body = buildJSONBody(fifo);
  ASSERT_FALSE(body.ok());
  EXPECT_TRUE(body.err().Is(errors::ErrEmptyFile()));
}

// casenumber is found only if every chunk is read; a short read would stop inside the string and
// fail to decode.
TEST(MapperBodyTest, LargeRecordIsReadWhole) {
  // Larger than one read buffer, with the mapped member at the very end.
  std::string content = "{\"extra\":\"" + std::string(300 * 1024, 'x') +
                        "\",\"casenumber\":\"last\"}";
  auto body = bodyFor(content);
  ASSERT_TRUE(body.ok()) << body.err().Text();
  EXPECT_EQ(body.value(), R"({"incidentId":"last"})");
}

}  // namespace
}  // namespace vemra::mapper
