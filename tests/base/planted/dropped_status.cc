// Compiled by the tests, not built: with PLANT_DROP a Status and a Result are dropped, which must
// fail the build; without it the file must compile.
#include "base/error.hpp"

base::Status Step() { return base::Ok(); }
base::Result<int> Count() { return 1; }

int Caller() {
#ifdef PLANT_DROP
  Step();
  Count();
#endif
  (void)Step();  // said on purpose: compiles
  return Count().value_or(0);
}
