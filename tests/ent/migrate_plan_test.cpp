// The comparison's building blocks: default normalisation and foreign-key violation lists.
#include <gtest/gtest.h>

#include "ent/migrate/foreign_key_check.hpp"
#include "ent/migrate/plan.hpp"

namespace ent::migrate {
namespace {

// Pins two helpers of the schema comparison. NormalizeDefault brings the SQL text of a default
// into one comparable form: NULL and no default become none, a text literal becomes its content
// behind one leading quote, and boolean words become 1 or 0. The quote keeps the text '0' apart
// from the number 0. NewViolations removes the earlier foreign key violations from the later ones,
// and FormatViolations writes a list as error text.
TEST(NormalizeDefaultTest, SpellingsOfOneValueCompareEqual) {
  struct Case {
    std::optional<std::string> sql;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"NULL", std::nullopt},
      {"(null)", std::nullopt},
      {"''", "'"},
      {"('')", "'"},
      {" ( ( '' ) ) ", "'"},
      {"'{}'", "'{}"},
      {"'it''s'", "'it's"},
      {"'a)(b'", "'a)(b"},
      {"'0'", "'0"},  // text, not the number
      {"0", "0"},
      {"(0)", "0"},
      {"+60", "60"},
      {"-1", "-1"},
      {"true", "1"},
      {"TRUE", "1"},
      {"1", "1"},
      {"false", "0"},
      {"CURRENT_TIMESTAMP", "current_timestamp"},
      {"'a' || 'b'", "'a' || 'b'"},  // an expression, not one literal
      {"(1) + (2)", "(1) + (2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql.value_or("<none>"));
    std::optional<std::string_view> in;
    // The view points into the case's own string, which outlives the call.
    if (c.sql) in = *c.sql;
    EXPECT_EQ(NormalizeDefault(in), c.want);
  }
}

TEST(ForeignKeyViolationsTest, OnlyViolationsBeyondTheEarlierOnesAreNew) {
  Violation a{"client_source_apps", 6, "client_sources", 0};
  Violation b{"client_source_apps", 7, "client_sources", 0};
  // SQLite reports no rowid for a violation in a WITHOUT ROWID table; the formatted text shows it
  // as <nil>.
  Violation no_rowid{"other", std::nullopt, "client_sources", 1};
  EXPECT_EQ(NewViolations({a}, {a}), std::vector<Violation>{});
  // The first list is the state before, the second the state after. Here a cancels a, and b is
  // left.
  EXPECT_EQ(NewViolations({a}, {a, b}), std::vector<Violation>{b});
  EXPECT_EQ(NewViolations({a}, {a, a}), std::vector<Violation>{a});  // each earlier one once
  EXPECT_EQ(NewViolations({a, b}, {}), std::vector<Violation>{});
  EXPECT_EQ(FormatViolations({b, no_rowid}),
            "[{table:client_source_apps rowid:7 parent:client_sources fkid:0} "
            "{table:other rowid:<nil> parent:client_sources fkid:1}]");
}

}  // namespace
}  // namespace ent::migrate
