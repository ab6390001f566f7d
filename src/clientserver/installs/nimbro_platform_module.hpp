// The platform module: the platform adapter (nimbro_package_manager.hpp) with the gRPC client and
// its libraries (grpc++, protobuf, abseil), built as a shared module that is installed beside the
// program and opened on the first platform call (lazy_nimbro_package_manager.hpp), so that a
// service that never calls the platform never loads them. The module uses the program's own base
// code; its one entry point makes the adapter.
#pragma once

#include <string_view>

#include "clientserver/installs/package_manager.hpp"
#include "nimbropkg/gateway_options.hpp"

namespace clientserver {

// The module's file name, looked for in the directory of the running program.
inline constexpr std::string_view kPlatformModuleFile = "store-nimbro-platform.so";

// The entry point's symbol; its number changes whenever what crosses it changes, so that a module
// of another build is refused instead of misread.
inline constexpr const char* kPlatformModuleEntry = "store_nimbro_platform_v1";
// The adapter for that gateway, owned by the caller; null when it could not be made.
using PlatformModuleEntry = PackageManager* (*)(const nimbropkg::GatewayOptions& gateway) noexcept;

}  // namespace clientserver
