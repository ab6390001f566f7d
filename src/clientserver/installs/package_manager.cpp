/*
 * Turns the install records into JSON objects and reads an install request back from JSON. Writers
 * give the required keys unconditionally and leave empty optional texts out, so a missing key
 * stands for an empty text. The reader uses the same key names as the request's writer; renaming a
 * key means changing both.
 */
#include "clientserver/installs/package_manager.hpp"

#include "jsonx/object_reader.hpp"
#include "jsonx/writer.hpp"

namespace clientserver {

boost::json::object InstallRequestDTO::ToJSON() const {
  boost::json::object o;
  o["appId"] = AppID;
  jsonx::PutIfNotEmpty(o, "version", Version);
  jsonx::PutIfNotEmpty(o, "installPassword", InstallPassword);
  jsonx::PutIfNotEmpty(o, "mirrorId", MirrorID);
  jsonx::PutIfNotEmpty(o, "name", Name);
  jsonx::PutIfNotEmpty(o, "pkgId", PackageID);
  jsonx::PutIfNotEmpty(o, "downloadUrl", DownloadURL);
  jsonx::PutIfNotEmpty(o, "sha256", SHA256);
  return o;
}

base::Status InstallRequestDTO::Read(const boost::json::value& v, InstallRequestDTO& out) {
  jsonx::ObjectReader r(v);
  r.Field("appId", out.AppID)
      .Field("version", out.Version)
      .Field("installPassword", out.InstallPassword)
      .Field("mirrorId", out.MirrorID)
      .Field("name", out.Name)
      .Field("pkgId", out.PackageID)
      .Field("downloadUrl", out.DownloadURL)
      .Field("sha256", out.SHA256);
  // Field hands back the reader for chaining, not a status, so the outcome of the whole read is
  // known only here.
  return r.Finish();
}

boost::json::object InstallResultDTO::ToJSON() const {
  boost::json::object o;
  o["mode"] = Mode;
  jsonx::PutIfNotEmpty(o, "taskId", TaskID);
  jsonx::PutIfNotEmpty(o, "status", Status);
  jsonx::PutIfNotEmpty(o, "detail", Detail);
  return o;
}

boost::json::object InstallTaskDTO::ToJSON() const {
  boost::json::object o;
  o["taskId"] = TaskID;
  o["status"] = Status;
  if (DownloadedSize != 0) o["downloadedSize"] = DownloadedSize;
  jsonx::PutIfSet(o, "totalSize", TotalSize);
  jsonx::PutIfNotEmpty(o, "detail", Detail);
  return o;
}

boost::json::object InstalledApplicationDTO::ToJSON() const {
  boost::json::object o;
  // A text under the lower-case key "appid", unlike the numeric "appId" of the install request.
  o["appid"] = AppID;
  jsonx::PutIfNotEmpty(o, "title", Title);
  jsonx::PutIfNotEmpty(o, "version", Version);
  jsonx::PutIfNotEmpty(o, "status", Status);
  jsonx::PutIfNotEmpty(o, "instanceStatus", InstanceStatus);
  jsonx::PutIfNotEmpty(o, "icon", Icon);
  // Written when false too, so a reader can tell "off" from a missing key.
  o["autoUpdateEnabled"] = AutoUpdateEnabled;
  return o;
}

}  // namespace clientserver
