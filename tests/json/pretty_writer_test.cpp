/*
 * Checks the exact text PrettyWriter builds from a hand-driven sequence of calls. The caller
 * announces each value inside a container with member() or element() and never passes commas, line
 * breaks or indents itself.
 */
#include "json/pretty_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kinora {
namespace {

TEST(PrettyWriter, LayoutOfNestedContainers) {
    PrettyWriter w;
    w.begin_object();
    w.member("empty_list");
    w.begin_array();
    w.end_array();
    w.member("empty_map");
    w.begin_object();
    w.end_object();
    w.member("list");
    w.begin_array();
    w.element();
    w.write_u64(46);
    w.element();
    w.begin_object();
    w.member("s");
    w.write_string("a\"b");
    w.end_object();
    w.element();
    w.write_i64(-3);
    w.end_array();
    w.member("f");
    ASSERT_TRUE(w.write_f64(0.5).ok());
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\n  \"empty_list\": [],\n  \"empty_map\": {},\n  \"list\": [\n    46,\n    {\n      \"s\": "
              "\"a\\\"b\"\n"
              "    },\n    -3\n  ],\n  \"f\": 0.5\n}");
}

TEST(PrettyWriter, StartsAtAGivenDepth) {
    // The depth shifts the inner lines and the closing brace, two spaces a level: 4 and 2 here.
    // The opening brace stays unindented.
    PrettyWriter w(1);
    w.begin_object();
    w.member("x");
    w.write_bool(true);
    w.end_object();
    EXPECT_EQ(w.text(), "{\n    \"x\": true\n  }");
}

TEST(PrettyWriter, RefusesNonFiniteNumbersNamingWhere) {
    PrettyWriter w;
    // The error takes its wording for the place from these two calls; neither puts anything into
    // the text.
    w.push_record("Spring 4");
    w.push_field("k");
    const Status s = w.write_f64(std::nan(""));
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "`k` of Spring 4 is not a finite number (NaN)");
    EXPECT_EQ(w.text(), "");
}

}  // namespace
}  // namespace kinora
