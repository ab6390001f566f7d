// The time readers: RFC 3339 date-times of catalogue documents and the stored text of time
// columns. What they accept is a real calendar instant; its written form reads back as the same
// instant with the same calendar fields, and a reader's hint of the last matching form never
// changes what a text means.
#include <string>

#include "base/time.hpp"
#include "ent/timeform.hpp"
#include "fuzz/check.hpp"

namespace {

constexpr int32_t kDay = 24 * 3600;

void CheckRFC3339(std::string_view text) {
  auto t = base::ParseRFC3339(text);
  if (!t) return;
  FUZZ_CHECK(t->nsec >= 0 && t->nsec < 1000000000);
  FUZZ_CHECK(t->offset > -kDay && t->offset < kDay);
  // The instant is the calendar date and time of the text, never another day it rolls over to.
  std::string written = base::FormatRFC3339Nano(*t);
  std::string fields(text.substr(0, 19));
  if (fields.size() > 10 && fields[10] == 't') fields[10] = 'T';
  FUZZ_CHECK(written.compare(0, 19, fields) == 0);
  auto back = base::ParseRFC3339(base::FormatRFC3339Nano(*t));
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(back->Equal(*t) && back->offset == t->offset);
}

void CheckStored(std::string_view text) {
  auto plain = ent::ParseTime(text);
  for (int form = 0; form <= static_cast<int>(ent::TimeForm::Unknown); ++form) {
    auto hint = static_cast<ent::TimeForm>(form);
    auto hinted = ent::ParseTime(text, &hint);
    FUZZ_CHECK(hinted.has_value() == plain.has_value());
    if (plain) FUZZ_CHECK(hinted->Equal(*plain) && hinted->offset == plain->offset);
  }
  if (!plain) return;
  FUZZ_CHECK(plain->nsec >= 0 && plain->nsec < 1000000000);
  auto back = ent::ParseTime(ent::FormatTime(*plain));
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(back->Equal(*plain) && back->offset == plain->offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::Text(data, size);
  CheckRFC3339(text);
  CheckStored(text);
  return 0;
}
