/*
 * Looks each number up in the protobuf descriptor of its own enumeration at run time, so the names
 * come from the generated schema and there is no table here to keep in step with it.
 */
#include "nimbropkg/status_names.hpp"

#include "nimbropkg/package_manager.pb.h"

namespace nimbropkg {
namespace {

std::string NameOr(const google::protobuf::EnumDescriptor* e, int value) {
  const google::protobuf::EnumValueDescriptor* v = e->FindValueByNumber(value);
  return v ? v->name() : std::to_string(value);
}

}  // namespace

std::string PendingTaskStatusName(int value) {
  return NameOr(cloud::nimbro::apis::sys::PendingTaskStatus_descriptor(), value);
}
std::string AppStatusName(int value) {
  return NameOr(cloud::nimbro::apis::sys::AppStatus_descriptor(), value);
}
std::string InstanceStatusName(int value) {
  return NameOr(cloud::nimbro::apis::sys::InstanceStatus_descriptor(), value);
}

}  // namespace nimbropkg
