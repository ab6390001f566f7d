// The entry point of the platform module (built into store-nimbro-platform.so, never into the
// program).
#include "clientserver/installs/nimbro_platform_module.hpp"

#include <new>
#include <type_traits>

#include "clientserver/installs/nimbro_package_manager.hpp"

extern "C" __attribute__((visibility("default"))) clientserver::PackageManager*
store_nimbro_platform_v1(const nimbropkg::GatewayOptions& gateway) noexcept {
  return new (std::nothrow) clientserver::nimbroPackageManager(gateway);
}

static_assert(
    std::is_same_v<decltype(&store_nimbro_platform_v1), clientserver::PlatformModuleEntry>);
