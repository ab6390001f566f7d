// The install route's body reader: the strict JSON decoder, then InstallRequestDTO::Read with
// unknown members refused. A record read back from its own JSON form is the same record.
#include "clientserver/installs/package_manager.hpp"
#include "fuzz/check.hpp"
#include "jsonx/encode.hpp"
#include "jsonx/request_body.hpp"

namespace {

bool Same(const clientserver::InstallRequestDTO& a, const clientserver::InstallRequestDTO& b) {
  return a.AppID == b.AppID && a.Version == b.Version && a.InstallPassword == b.InstallPassword &&
         a.MirrorID == b.MirrorID && a.Name == b.Name && a.PackageID == b.PackageID &&
         a.DownloadURL == b.DownloadURL && a.SHA256 == b.SHA256;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto v = jsonx::ParseRequestBody(fuzz::Text(data, size), false);
  if (!v) return 0;
  clientserver::InstallRequestDTO in;
  auto st = clientserver::InstallRequestDTO::Read(*v, in);
  if (!st) {
    FUZZ_CHECK(!st.error().message().empty());
    return 0;
  }
  auto again = jsonx::ParseValue(jsonx::Encode(boost::json::value(in.ToJSON())));
  FUZZ_CHECK(again.has_value());
  clientserver::InstallRequestDTO back;
  FUZZ_CHECK(clientserver::InstallRequestDTO::Read(*again, back).has_value());
  FUZZ_CHECK(Same(in, back));
  return 0;
}
