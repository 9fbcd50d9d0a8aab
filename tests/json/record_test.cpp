/*
 * Reads a small sample record through a field table, from JSON text and from a ready value tree,
 * and compares the result or the exact error message. Text goes through read_text with read_sample
 * as the callback, and outcome flattens what comes back into one string. The remaining tests cover
 * integer ranges, enumerations given as a name or a one-key map, the writers, and the conversion
 * of a parsed node into a tree.
 */
#include "json/record.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/tree.hpp"
#include "json/write.hpp"

namespace tolvex::json {
namespace {

struct Sample {
  std::uint8_t width = 0;
  std::string label;
  std::string note = "default";
  std::optional<std::string> extra;
  bool operator==(const Sample&) const = default;
};

// The order matters twice: an array is matched to the fields by position, and an empty object
// reports `width`, the first required entry. The fourth value of a row is a second accepted key,
// while errors still use the first name.
const Field<Sample> kSampleFields[] = {
    {"width", Need::Required, field<&Sample::width>},
    {"label", Need::Required, field<&Sample::label>, "the_label"},
    {"note", Need::Default, field<&Sample::note>},
    {"extra", Need::Optional, field<&Sample::extra>},
};

Read<Sample> read_sample(const Node& n) {
  return read_struct(n, "struct Sample", kSampleFields);
}

// Joins the fields with bars and shows an absent extra as "-", so {"width":4,"label":"a"} gives
// "4|a|default|-". An error is returned as it stands.
std::string outcome(std::string_view text) {
  auto r = read_text(text, read_sample);
  if (!r) return r.error();
  return std::to_string(r->width) + "|" + r->label + "|" + r->note + "|" + (r->extra ? *r->extra : "-");
}

TEST(JsonRecordReader, FollowsTheRecordRules) {
  // A Default field may be left out but refuses null, while an Optional one takes both. Giving a
  // field once by each of its two keys counts as a duplicate. The column of a value error is the
  // value's last byte: 300 fills columns 10 to 12 and is reported at 12.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {R"({"width":4,"label":"a"})", "4|a|default|-"},
      {R"({"label":"a","width":4,"unknown":[1,{"x":2}],"extra":null})", "4|a|default|-"},
      {R"({"width":4,"the_label":"b","note":"n","extra":"e"})", "4|b|n|e"},
      {R"({"width":4})", "missing field `label` at line 1 column 11"},
      {R"({})", "missing field `width` at line 1 column 2"},
      {R"({"width":4,"label":"a","label":"b"})", "duplicate field `label` at line 1 column 30"},
      {R"({"width":4,"label":"a","the_label":"b"})", "duplicate field `label` at line 1 column 34"},
      {R"({"width":300,"label":"a"})", "invalid value: integer `300`, expected u8 at line 1 column 12"},
      {R"({"width":-1,"label":"a"})", "invalid value: integer `-1`, expected u8 at line 1 column 11"},
      {R"({"width":4.0,"label":"a"})", "invalid type: floating point `4.0`, expected u8 at line 1 column 12"},
      {R"({"width":1e2,"label":"a"})",
       "invalid type: floating point `100.0`, expected u8 at line 1 column 12"},
      {R"({"width":4,"label":null})", "invalid type: null, expected a string at line 1 column 23"},
      {R"({"width":4,"label":"a","note":null})", "invalid type: null, expected a string at line 1 column 34"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {R"([4,"a"])", "4|a|default|-"},
      {R"([4,"a","n",null])", "4|a|n|-"},
      {R"([4])", "invalid length 1, expected struct Sample with 4 elements at line 1 column 3"},
      {R"([4,"a","n","e",5])", "invalid length 5, expected fewer elements in array at line 1 column 17"},
      {R"({"width":4,"label":"a"} x)", "trailing characters at line 1 column 25"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(JsonRecordReader, ReadsValueTreesWithoutPositions) {
  auto r = read_tree(nlohmann::json::parse(R"({"width":4})"), read_sample);
  ASSERT_FALSE(r);
  // A value tree carries no source positions, so the message ends without the line and column that
  // the same error has when read from text.
  EXPECT_EQ(r.error(), "missing field `label`");
  auto ok = read_tree(nlohmann::json{{"width", 7}, {"label", "x"}}, read_sample);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->width, 7);
}

TEST(JsonRecordReader, ReadsIntegerWidths) {
  // The parse result is dereferenced unchecked, so only valid JSON may be passed here.
  auto node = [](const char* t) { return *parse_text(t); };
  EXPECT_EQ(*read_int<std::int16_t>(node("-32768")), -32768);
  EXPECT_EQ(read_int<std::int16_t>(node("32768")).error().message,
            "invalid value: integer `32768`, expected i16");
  EXPECT_EQ(*read_int<std::uint64_t>(node("18446744073709551615")), 18446744073709551615ull);
  EXPECT_EQ(*read_int<std::int64_t>(node("-9223372036854775808")), INT64_MIN);
  // A minus sign alone does not put a value out of range for an unsigned type; minus zero reads as
  // 0.
  EXPECT_EQ(*read_int<std::uint8_t>(node("-0")), 0);
  EXPECT_EQ(read_int<std::uint32_t>(node("true")).error().message,
            "invalid type: boolean `true`, expected u32");
}

TEST(JsonRecordReader, ReadsUntaggedEnumerations) {
  static constexpr std::string_view names[] = {"tap", "double_tap"};
  // Success yields the index of the name in the list, so "double_tap" gives 1. Names are compared
  // with their case.
  auto run = [](const char* t) {
    auto r = read_unit_enum(*parse_text(t), names);
    return r ? std::to_string(*r) : r.error().message;
  };
  EXPECT_EQ(run(R"("double_tap")"), "1");
  EXPECT_EQ(run(R"({"tap":null})"), "0");
  EXPECT_EQ(run(R"("Tap")"), "unknown variant `Tap`, expected one of `tap`, `double_tap`");
  EXPECT_EQ(run(R"({"tap":null,"x":null})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(run(R"({})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(run("3"), "invalid type: integer `3`, expected string or map");
}

TEST(JsonWriters, WriteTheThreeForms) {
  // The keys are deliberately out of alphabetical order: compact and pretty must keep the
  // insertion order, and only sorted may change it.
  nlohmann::ordered_json v = {{"zeta", "a/\u00e9\x1f\n"},
                              {"alpha", nlohmann::ordered_json::object()},
                              {"list", nlohmann::ordered_json::array()}};
  EXPECT_EQ(compact(v), "{\"zeta\":\"a/\u00e9\\u001f\\n\",\"alpha\":{},\"list\":[]}");
  EXPECT_EQ(pretty(v), "{\n  \"zeta\": \"a/\u00e9\\u001f\\n\",\n  \"alpha\": {},\n  \"list\": []\n}");
  EXPECT_EQ(compact(sorted(v)), "{\"alpha\":{},\"list\":[],\"zeta\":\"a/\u00e9\\u001f\\n\"}");
}

TEST(JsonTree, LastDuplicateWinsInAValueTree) {
  // The parser keeps both members; it is the conversion to a tree that drops the earlier one.
  auto node = parse_text(R"({"index":1,"index":2})");
  EXPECT_EQ(to_tree(*node).dump(), R"({"index":2})");
}

}  // namespace
}  // namespace tolvex::json
