// libcurl is loaded on the first outbound request instead of at process start. Linking it
// directly pulls in its whole dependency tree (TLS, LDAP, Kerberos, SSH libraries, some with
// start-up constructors) and costs several megabytes of resident memory in a service that may
// never make an outbound call. These definitions of the libcurl functions the client uses
// forward to the library opened with dlopen; the client code calls libcurl as usual.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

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

[[noreturn]] void LoadFailed(const char* what) {
  std::fprintf(stderr, "libcurl could not be loaded: %s\n", what);
  std::abort();
}

template <class F>
void Bind(void* lib, const char* name, F& slot) {
  void* sym = dlsym(lib, name);
  if (!sym) LoadFailed(name);
  slot = reinterpret_cast<F>(sym);
}

const CurlAPI& Api() {
  static CurlAPI api;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) LoadFailed(dlerror());
    Bind(lib, "curl_global_init", api.global_init);
    Bind(lib, "curl_easy_init", api.easy_init);
    Bind(lib, "curl_easy_cleanup", api.easy_cleanup);
    Bind(lib, "curl_easy_reset", api.easy_reset);
    Bind(lib, "curl_easy_pause", api.easy_pause);
    Bind(lib, "curl_easy_setopt", api.easy_setopt);
    Bind(lib, "curl_easy_strerror", api.easy_strerror);
    Bind(lib, "curl_multi_init", api.multi_init);
    Bind(lib, "curl_multi_cleanup", api.multi_cleanup);
    Bind(lib, "curl_multi_add_handle", api.multi_add_handle);
    Bind(lib, "curl_multi_remove_handle", api.multi_remove_handle);
    Bind(lib, "curl_multi_perform", api.multi_perform);
    Bind(lib, "curl_multi_poll", api.multi_poll);
    Bind(lib, "curl_multi_wakeup", api.multi_wakeup);
    Bind(lib, "curl_multi_info_read", api.multi_info_read);
    Bind(lib, "curl_multi_setopt", api.multi_setopt);
    Bind(lib, "curl_multi_strerror", api.multi_strerror);
    Bind(lib, "curl_slist_append", api.slist_append);
    Bind(lib, "curl_slist_free_all", api.slist_free_all);
  });
  return api;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  return Api().global_init(flags);
}
CURL* curl_easy_init(void) {
  return Api().easy_init();
}
void curl_easy_cleanup(CURL* h) {
  Api().easy_cleanup(h);
}
void curl_easy_reset(CURL* h) {
  Api().easy_reset(h);
}
CURLcode curl_easy_pause(CURL* h, int mask) {
  return Api().easy_pause(h, mask);
}
const char* curl_easy_strerror(CURLcode c) {
  return Api().easy_strerror(c);
}
CURLM* curl_multi_init(void) {
  return Api().multi_init();
}
CURLMcode curl_multi_cleanup(CURLM* m) {
  return Api().multi_cleanup(m);
}
CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) {
  return Api().multi_add_handle(m, h);
}
CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) {
  return Api().multi_remove_handle(m, h);
}
CURLMcode curl_multi_perform(CURLM* m, int* running) {
  return Api().multi_perform(m, running);
}
CURLMcode curl_multi_poll(CURLM* m, struct curl_waitfd* fds, unsigned int n, int timeout_ms,
                          int* numfds) {
  return Api().multi_poll(m, fds, n, timeout_ms, numfds);
}
CURLMcode curl_multi_wakeup(CURLM* m) {
  return Api().multi_wakeup(m);
}
CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
  return Api().multi_info_read(m, left);
}
const char* curl_multi_strerror(CURLMcode c) {
  return Api().multi_strerror(c);
}
struct curl_slist* curl_slist_append(struct curl_slist* l, const char* s) {
  return Api().slist_append(l, s);
}
void curl_slist_free_all(struct curl_slist* l) {
  Api().slist_free_all(l);
}

// The option's number tells the type of its one argument, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    long v = va_arg(ap, long);
    rc = Api().easy_setopt(h, option, v);
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    void* v = va_arg(ap, void*);
    rc = Api().easy_setopt(h, option, v);
  } else if (option < CURLOPTTYPE_OFF_T) {
    void (*v)(void) = va_arg(ap, void (*)(void));
    rc = Api().easy_setopt(h, option, v);
  } else if (option < CURLOPTTYPE_BLOB) {
    curl_off_t v = va_arg(ap, curl_off_t);
    rc = Api().easy_setopt(h, option, v);
  } else {
    void* v = va_arg(ap, void*);
    rc = Api().easy_setopt(h, option, v);
  }
  va_end(ap);
  return rc;
}

CURLMcode curl_multi_setopt(CURLM* m, CURLMoption option, ...) {
  va_list ap;
  va_start(ap, option);
  CURLMcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    long v = va_arg(ap, long);
    rc = Api().multi_setopt(m, option, v);
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    void* v = va_arg(ap, void*);
    rc = Api().multi_setopt(m, option, v);
  } else if (option < CURLOPTTYPE_OFF_T) {
    void (*v)(void) = va_arg(ap, void (*)(void));
    rc = Api().multi_setopt(m, option, v);
  } else {
    curl_off_t v = va_arg(ap, curl_off_t);
    rc = Api().multi_setopt(m, option, v);
  }
  va_end(ap);
  return rc;
}

}  // extern "C"
