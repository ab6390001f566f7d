/*
 * Puts off loading the platform client until a platform operation needs it, then forwards each
 * operation to the adapter that the module made. Each forwarding method first asks Adapter() for
 * the pointer and returns its error if there is none. The adapter, a remembered load failure and
 * the shutdown mark share one mutex, which is held while the module loads but not during the
 * forwarded calls, so these can run side by side.
 */
#include "clientserver/installs/lazy_nimbro_package_manager.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "base/log.hpp"
#include "base/try.hpp"
#include "clientserver/installs/nimbro_platform_module.hpp"

namespace clientserver {

namespace {

// The module beside the running program; a program path that cannot be read leaves the bare
// name, which dlopen then looks for on the library path.
std::string ModuleBesideProgram() {
  // The error_code form reports a failed read through ec instead of throwing, which lets the bare
  // file name serve as the fallback.
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string(kPlatformModuleFile);
  return (program.parent_path() / kPlatformModuleFile).string();
}

// Opens the module and makes the adapter. The module stays loaded for the process's life, also
// when it turns out to be of no use: the adapter's code and gRPC's threads live in it, and
// unloading code that may still run (or whose constructors have run) is never safe.
base::Result<std::unique_ptr<PackageManager>> LoadAdapter(
    const std::string& path, const nimbropkg::GatewayOptions& gateway) {
  auto failed = [&path](std::string why) {
    return base::Fail(base::ErrorKind::Unavailable,
                      "load the platform client " + path + ": " + std::move(why));
  };
  // RTLD_NOW resolves the module's symbols here, so a missing function shows up as a load error
  // and not in the middle of a later call. RTLD_LOCAL keeps the module's symbols from being used
  // to resolve those of libraries loaded afterwards.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    // dlerror may return null, and a std::string must not be built from a null pointer.
    return failed(why ? why : "cannot be opened");
  }
  auto entry = reinterpret_cast<PlatformModuleEntry>(dlsym(module, kPlatformModuleEntry));
  if (!entry) {
    return failed(std::string("no entry point ") + kPlatformModuleEntry +
                  " (a module of another build?)");
  }
  // Ownership is taken at once, before the null test, so no later return can leak the adapter.
  std::unique_ptr<PackageManager> adapter(entry(gateway));
  if (!adapter) return failed("the adapter could not be made");
  return adapter;
}

}  // namespace

// The module path is worked out at construction, not at the first platform call.
lazyNimbroPackageManager::lazyNimbroPackageManager(nimbropkg::GatewayOptions gateway)
    : lazyNimbroPackageManager(std::move(gateway), ModuleBesideProgram()) {}

lazyNimbroPackageManager::lazyNimbroPackageManager(nimbropkg::GatewayOptions gateway,
                                                   std::string module_path)
    : gateway_(std::move(gateway)), module_path_(std::move(module_path)) {}

lazyNimbroPackageManager::~lazyNimbroPackageManager() = default;

base::Result<PackageManager*> lazyNimbroPackageManager::Adapter() {
  // Holding the lock through the load makes simultaneous first callers wait for one attempt and
  // share its outcome. The order of the tests matters: an adapter already made is handed out even
  // after Shutdown and answers for itself, while the shutdown mark only stops a load that has not
  // happened yet.
  std::lock_guard lock(mu_);
  if (adapter_) return adapter_.get();
  if (failure_) return base::Fail(*failure_);
  if (shut_down_) {
    return base::Fail(base::ErrorKind::Unavailable, "the platform client has been shut down");
  }
  auto loaded = LoadAdapter(module_path_, gateway_);
  if (!loaded) {
    // The error is kept so that later calls fail at once, without another dlopen or another log
    // line.
    failure_ = loaded.error();
    base::LogLine(failure_->message() + "; platform calls fail");
    return base::Fail(*failure_);
  }
  adapter_ = std::move(*loaded);
  // The plain pointer stays valid after the lock is released because adapter_ is set once and not
  // replaced until this object is destroyed.
  return adapter_.get();
}

base::Status lazyNimbroPackageManager::Shutdown(const base::Context& ctx) {
  PackageManager* pm = nullptr;
  {
    // Setting the mark and reading the pointer under one lock leaves no gap: a first call either
    // finishes loading before this and its adapter is shut down below, or comes later and is
    // refused. The adapter's own Shutdown runs outside the lock because it can wait for calls in
    // flight, and new callers must not block on the mutex meanwhile.
    std::lock_guard lock(mu_);
    shut_down_ = true;
    pm = adapter_.get();
  }
  return pm ? pm->Shutdown(ctx) : base::Ok();
}

base::Status lazyNimbroPackageManager::CancelInstall(const base::Context& ctx,
                                                     std::string_view user,
                                                     std::string_view task_id) {
  PackageManager* pm = TRY(Adapter());
  return pm->CancelInstall(ctx, user, task_id);
}

base::Result<InstallTaskDTO> lazyNimbroPackageManager::GetInstallTask(const base::Context& ctx,
                                                                      std::string_view user,
                                                                      std::string_view task_id) {
  PackageManager* pm = TRY(Adapter());
  return pm->GetInstallTask(ctx, user, task_id);
}

base::Result<std::vector<InstallTaskDTO>> lazyNimbroPackageManager::ListInstallTasks(
    const base::Context& ctx, std::string_view user) {
  PackageManager* pm = TRY(Adapter());
  return pm->ListInstallTasks(ctx, user);
}

base::Result<InstallResultDTO> lazyNimbroPackageManager::InstallQVB(
    const base::Context& ctx, std::string_view user, const InstallRequestDTO& request) {
  PackageManager* pm = TRY(Adapter());
  return pm->InstallQVB(ctx, user, request);
}

base::Result<std::vector<InstalledApplicationDTO>> lazyNimbroPackageManager::QueryInstalled(
    const base::Context& ctx, std::string_view user) {
  PackageManager* pm = TRY(Adapter());
  return pm->QueryInstalled(ctx, user);
}

}  // namespace clientserver
