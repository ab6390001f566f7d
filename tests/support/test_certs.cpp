#include "support/test_certs.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <stdexcept>

namespace testsupport {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key NewKey() {
  Key k(EVP_EC_gen("P-256"));
  Check(k != nullptr, "key");
  return k;
}

std::string Pem(const std::function<int(BIO*)>& write) {
  BIO* bio = BIO_new(BIO_s_mem());
  Check(bio && write(bio) == 1, "PEM");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert NewCert(const std::string& cn, EVP_PKEY* key, X509* issuer, long serial) {
  Cert c(X509_new());
  Check(c != nullptr, "certificate");
  X509_set_version(c.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 24 * 3600);
  X509_set_pubkey(c.get(), key);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(c.get(), issuer ? X509_get_subject_name(issuer) : name);
  return c;
}

}  // namespace

struct TestCA::Impl {
  Key key;
  Cert cert;
  long serial = 1;

  TestCertificate Issue(const std::string& name, const std::string& san, bool server) {
    Key k = NewKey();
    Cert c = NewCert(name, k.get(), cert.get(), ++serial);
    AddExtension(c.get(), cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(c.get(), cert.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(c.get(), cert.get(), NID_ext_key_usage, server ? "serverAuth" : "clientAuth");
    if (!san.empty()) AddExtension(c.get(), cert.get(), NID_subject_alt_name, san);
    Check(X509_sign(c.get(), key.get(), EVP_sha256()) > 0, "sign");
    return TestCertificate{
        Pem([&](BIO* b) { return PEM_write_bio_X509(b, c.get()); }), Pem([&](BIO* b) {
          return PEM_write_bio_PrivateKey(b, k.get(), nullptr, nullptr, 0, nullptr, nullptr);
        })};
  }
};

TestCA::TestCA(const std::string& name) : impl_(std::make_unique<Impl>()) {
  impl_->key = NewKey();
  impl_->cert = NewCert(name, impl_->key.get(), nullptr, 1);
  X509* c = impl_->cert.get();
  AddExtension(c, c, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(c, c, NID_subject_key_identifier, "hash");
  Check(X509_sign(c, impl_->key.get(), EVP_sha256()) > 0, "sign CA");
  ca_.cert_pem = Pem([&](BIO* b) { return PEM_write_bio_X509(b, c); });
  ca_.key_pem = Pem([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, impl_->key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
}

TestCA::~TestCA() = default;

TestCertificate TestCA::IssueServer(const std::string& name,
                                    const std::vector<std::string>& dns_names) {
  std::string san;
  for (const auto& d : dns_names) san += (san.empty() ? "DNS:" : ",DNS:") + d;
  return impl_->Issue(name, san, true);
}

TestCertificate TestCA::IssueClient(const std::string& name) {
  return impl_->Issue(name, "", false);
}

}  // namespace testsupport
