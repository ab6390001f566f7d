// libcurl is loaded on the first outbound request instead of at process start. Linking it
// directly pulls in its whole dependency tree (TLS, LDAP, Kerberos, SSH libraries, some with
// start-up constructors) and costs several megabytes of resident memory in a service that may
// never make an outbound call. These definitions of the libcurl functions the client uses
// forward to the library opened with dlopen; the client code calls libcurl as usual.
//
// A library that cannot be loaded is no reason to end the process: the failure is logged once,
// curlLoaded() reports it to every outbound request, and the functions below answer as libcurl
// does when it cannot start (no handle, CURLE_FAILED_INIT).
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <optional>
#include <string>

#include "base/log.hpp"
#include "httpclient/curl_load.hpp"

namespace {

struct CurlAPI {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  CURLcode (*easy_pause)(CURL*, int);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  const char* (*easy_strerror)(CURLcode);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, struct curl_waitfd*, unsigned int, int, int*);
  CURLMcode (*multi_wakeup)(CURLM*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  const char* (*multi_strerror)(CURLMcode);
  struct curl_slist* (*slist_append)(struct curl_slist*, const char*);
  void (*slist_free_all)(struct curl_slist*);
};

struct Loaded {
  CurlAPI api{};
  std::optional<std::string> error;  // why the library could not be loaded
};

std::string& LibraryName() {
  static std::string name = "libcurl.so.4";
  return name;
}

// Fills the slot, or sets the error once a symbol is missing.
template <class F>
void Bind(void* lib, const char* name, F& slot, std::optional<std::string>& error) {
  if (error) return;
  void* sym = dlsym(lib, name);
  if (!sym) {
    error = std::string("no symbol ") + name + " in " + LibraryName();
    return;
  }
  slot = reinterpret_cast<F>(sym);
}

void Load(Loaded& l) {
  void* lib = dlopen(LibraryName().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    l.error = why ? why : LibraryName() + ": cannot be opened";
    return;
  }
  CurlAPI& api = l.api;
  auto& e = l.error;
  Bind(lib, "curl_global_init", api.global_init, e);
  Bind(lib, "curl_easy_init", api.easy_init, e);
  Bind(lib, "curl_easy_cleanup", api.easy_cleanup, e);
  Bind(lib, "curl_easy_reset", api.easy_reset, e);
  Bind(lib, "curl_easy_pause", api.easy_pause, e);
  Bind(lib, "curl_easy_setopt", api.easy_setopt, e);
  Bind(lib, "curl_easy_strerror", api.easy_strerror, e);
  Bind(lib, "curl_multi_init", api.multi_init, e);
  Bind(lib, "curl_multi_cleanup", api.multi_cleanup, e);
  Bind(lib, "curl_multi_add_handle", api.multi_add_handle, e);
  Bind(lib, "curl_multi_remove_handle", api.multi_remove_handle, e);
  Bind(lib, "curl_multi_perform", api.multi_perform, e);
  Bind(lib, "curl_multi_poll", api.multi_poll, e);
  Bind(lib, "curl_multi_wakeup", api.multi_wakeup, e);
  Bind(lib, "curl_multi_info_read", api.multi_info_read, e);
  Bind(lib, "curl_multi_setopt", api.multi_setopt, e);
  Bind(lib, "curl_multi_strerror", api.multi_strerror, e);
  Bind(lib, "curl_slist_append", api.slist_append, e);
  Bind(lib, "curl_slist_free_all", api.slist_free_all, e);
  if (e) {
    dlclose(lib);
    l.api = CurlAPI{};
  }
}

const Loaded& Library() {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    Load(loaded);
    if (loaded.error) {
      base::LogLine("libcurl could not be loaded: " + *loaded.error + "; outbound requests fail");
    }
  });
  return loaded;
}

// The library's functions, or none when it could not be loaded.
const CurlAPI* Api() {
  const Loaded& l = Library();
  return l.error ? nullptr : &l.api;
}

constexpr const char* kNotLoaded = "libcurl could not be loaded";

}  // namespace

namespace httpclient {

base::Status curlLoaded() {
  const Loaded& l = Library();
  if (l.error) {
    return base::Fail(base::ErrorKind::Unavailable, "libcurl could not be loaded: " + *l.error);
  }
  return base::Ok();
}

void setCurlLibraryName(std::string name) {
  LibraryName() = std::move(name);
}

}  // namespace httpclient

extern "C" {

CURLcode curl_global_init(long flags) {
  const CurlAPI* api = Api();
  return api ? api->global_init(flags) : CURLE_FAILED_INIT;
}
CURL* curl_easy_init(void) {
  const CurlAPI* api = Api();
  return api ? api->easy_init() : nullptr;
}
void curl_easy_cleanup(CURL* h) {
  if (const CurlAPI* api = Api()) api->easy_cleanup(h);
}
void curl_easy_reset(CURL* h) {
  if (const CurlAPI* api = Api()) api->easy_reset(h);
}
CURLcode curl_easy_pause(CURL* h, int mask) {
  const CurlAPI* api = Api();
  return api ? api->easy_pause(h, mask) : CURLE_FAILED_INIT;
}
const char* curl_easy_strerror(CURLcode c) {
  const CurlAPI* api = Api();
  return api ? api->easy_strerror(c) : kNotLoaded;
}
CURLM* curl_multi_init(void) {
  const CurlAPI* api = Api();
  return api ? api->multi_init() : nullptr;
}
CURLMcode curl_multi_cleanup(CURLM* m) {
  const CurlAPI* api = Api();
  return api ? api->multi_cleanup(m) : CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) {
  const CurlAPI* api = Api();
  return api ? api->multi_add_handle(m, h) : CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) {
  const CurlAPI* api = Api();
  return api ? api->multi_remove_handle(m, h) : CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_perform(CURLM* m, int* running) {
  const CurlAPI* api = Api();
  return api ? api->multi_perform(m, running) : CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_poll(CURLM* m, struct curl_waitfd* fds, unsigned int n, int timeout_ms,
                          int* numfds) {
  const CurlAPI* api = Api();
  return api ? api->multi_poll(m, fds, n, timeout_ms, numfds) : CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_wakeup(CURLM* m) {
  const CurlAPI* api = Api();
  return api ? api->multi_wakeup(m) : CURLM_BAD_HANDLE;
}
CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
  const CurlAPI* api = Api();
  return api ? api->multi_info_read(m, left) : nullptr;
}
const char* curl_multi_strerror(CURLMcode c) {
  const CurlAPI* api = Api();
  return api ? api->multi_strerror(c) : kNotLoaded;
}
struct curl_slist* curl_slist_append(struct curl_slist* l, const char* s) {
  const CurlAPI* api = Api();
  return api ? api->slist_append(l, s) : nullptr;
}
void curl_slist_free_all(struct curl_slist* l) {
  if (const CurlAPI* api = Api()) api->slist_free_all(l);
}

// The option's number tells the type of its one argument, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  const CurlAPI* api = Api();
  if (!api) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    long v = va_arg(ap, long);
    rc = api->easy_setopt(h, option, v);
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    void* v = va_arg(ap, void*);
    rc = api->easy_setopt(h, option, v);
  } else if (option < CURLOPTTYPE_OFF_T) {
    void (*v)(void) = va_arg(ap, void (*)(void));
    rc = api->easy_setopt(h, option, v);
  } else if (option < CURLOPTTYPE_BLOB) {
    curl_off_t v = va_arg(ap, curl_off_t);
    rc = api->easy_setopt(h, option, v);
  } else {
    void* v = va_arg(ap, void*);
    rc = api->easy_setopt(h, option, v);
  }
  va_end(ap);
  return rc;
}

CURLMcode curl_multi_setopt(CURLM* m, CURLMoption option, ...) {
  const CurlAPI* api = Api();
  if (!api) return CURLM_BAD_HANDLE;
  va_list ap;
  va_start(ap, option);
  CURLMcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    long v = va_arg(ap, long);
    rc = api->multi_setopt(m, option, v);
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    void* v = va_arg(ap, void*);
    rc = api->multi_setopt(m, option, v);
  } else if (option < CURLOPTTYPE_OFF_T) {
    void (*v)(void) = va_arg(ap, void (*)(void));
    rc = api->multi_setopt(m, option, v);
  } else {
    curl_off_t v = va_arg(ap, curl_off_t);
    rc = api->multi_setopt(m, option, v);
  }
  va_end(ap);
  return rc;
}

}  // extern "C"
