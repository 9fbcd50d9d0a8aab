/*
 * Feeds literal texts to parse_text and checks one of two outcomes: the fields of the returned
 * node, or the rendered error with its line and column. The tables go through error_of, which
 * folds both outcomes into one string. Together the cases pin how numbers, escapes, duplicate keys
 * and nesting depth are handled.
 */
#include "json/parser.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tolvex::json {
namespace {

// Success becomes the plain word "ok", so one table can mix accepted and refused texts.
std::string error_of(std::string_view text) {
  auto r = parse_text(text);
  return r ? std::string("ok") : r.error().text();
}

TEST(JsonParser, KeepsIntegerAndFloatLexemesApart) {
  auto r =
      parse_text(R"([4, 4.0, 1e2, -1, 18446744073709551615, -9223372036854775808, 18446744073709551616])");
  ASSERT_TRUE(r) << r.error().text();
  const auto& items = r->items;
  EXPECT_EQ(items[0].kind, Kind::Integer);
  EXPECT_EQ(items[1].kind, Kind::Float);
  EXPECT_EQ(items[2].kind, Kind::Float);
  // The sign is held apart from the magnitude: -1 is negative with magnitude 1. That lets the
  // unsigned field also hold 9223372036854775808, the magnitude of the lowest signed 64-bit value.
  EXPECT_TRUE(items[3].kind == Kind::Integer && items[3].negative && items[3].magnitude == 1);
  EXPECT_EQ(items[4].magnitude, 18446744073709551615ull);
  EXPECT_TRUE(items[5].kind == Kind::Integer && items[5].magnitude == 9223372036854775808ull);
  EXPECT_EQ(items[6].kind, Kind::Float);  // beyond 64 bits
}

TEST(JsonParser, KeepsDuplicateKeysInOrderWithPositions) {
  auto r = parse_text("{\n  \"a\": 1,\n  \"a\": 2\n}");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->members.size(), 2u);
  EXPECT_EQ(r->members[1].value.magnitude, 2u);
  EXPECT_EQ(r->members[1].key_end.line, 3u);
  // On the third line two blanks are followed by the quote in column 3, the letter in 4 and the
  // closing quote in 5, so key_end names the closing quote.
  EXPECT_EQ(r->members[1].key_end.column, 5u);
  EXPECT_EQ(r->end.line, 4u);
}

TEST(JsonParser, DecodesEscapesAndJoinsSurrogatePairs) {
  auto r = parse_text(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(r);
  // The pair d83d, de00 becomes the single code point U+1F600, four bytes in UTF-8, not two
  // encoded halves.
  EXPECT_EQ(r->text, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonParser, RefusesWhatStrictJsonRefuses) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"// c\n{}", "expected value at line 1 column 1"},
      {"[01]", "invalid number at line 1 column 3"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[\"\xC3\x28\"]", "invalid unicode code point at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// 0x1F is the last byte a string must escape and 0x20 the first it may hold as it is, both right
// after the opening quote and after a run of plain bytes.
TEST(JsonParser, ControlCharactersEndAt0x1F) {
  const std::string refused = "control character (\\u0000-\\u001F) found while parsing a string";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"\"\x1f\"", refused + " at line 1 column 2"},
      {"\"ab\x1f\"", refused + " at line 1 column 4"},
      {"\"\x7f\"", "ok"},
  };
  // PrintToString escapes unprintable bytes, so a failure message shows which control character
  // was meant.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << ::testing::PrintToString(c.text);

  for (const char* text : {"\"\x20\"", "\"ab\x20\x20\""}) {
    auto r = parse_text(text);
    ASSERT_TRUE(r) << r.error().text();
    // Leaves out the two quotes: the six bytes of the second text give a four-byte expectation,
    // blanks included.
    EXPECT_EQ(r->text, std::string(text + 1, std::strlen(text) - 2));
  }
}

TEST(JsonParser, NestingOf127IsAcceptedAnd128Refused) {
  EXPECT_EQ(error_of(std::string(127, '[') + std::string(127, ']')), "ok");
  EXPECT_EQ(error_of(std::string(128, '[') + std::string(128, ']')),
            "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  // Looks for the message only, leaving the position open, to show that objects count towards the
  // same limit as arrays.
  EXPECT_NE(error_of(objects + "1" + std::string(128, '}')).find("recursion limit exceeded"),
            std::string::npos);
}

}  // namespace
}  // namespace tolvex::json
