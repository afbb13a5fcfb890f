/*
 * Builds a throwaway certificate chain in memory and leaves it on disk as PEM files. The
 * constructor does all the work: it makes two P-256 keys, has make_cert issue a self-signed root
 * and then a leaf signed by the root's key, and writes the results. The path accessors only join
 * names to the stored folder. The root's private key is not written out, so no further certificate
 * can be issued from the folder once construction ends.
 */
#pragma once
// A certificate authority made at test time with OpenSSL, and a server certificate it signs for
// loopback names. The client under test trusts the CA through its CA-file setting; verification stays on.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::fakes {

class TestCa {
 public:
  // Writes "ca.pem", "server.pem" and "server.key" into `dir`; the server certificate names
  // every entry of `dns_names` and the address 127.0.0.1.
  TestCa(const std::filesystem::path& dir, const std::vector<std::string>& dns_names) : dir_(dir) {
    std::filesystem::create_directories(dir);
    Key ca_key(EVP_EC_gen("P-256"));
    Key server_key(EVP_EC_gen("P-256"));
    if (!ca_key || !server_key) throw std::runtime_error("key generation");
    // A null issuer makes the certificate its own issuer, so subject key and signing key must be
    // the same pair here.
    Cert ca = make_cert(ca_key.get(), nullptr, ca_key.get(), "Quentrovia Test CA", 1,
                        {{NID_basic_constraints, "critical,CA:TRUE"},
                         {NID_key_usage, "critical,keyCertSign,cRLSign"},
                         {NID_subject_key_identifier, "hash"}});
    std::string san;
    for (const auto& name : dns_names) san += (san.empty() ? "DNS:" : ",DNS:") + name;
    san += (san.empty() ? "IP:127.0.0.1" : ",IP:127.0.0.1");
    Cert server = make_cert(server_key.get(), ca.get(), ca_key.get(), "localhost", 2,
                            {{NID_basic_constraints, "critical,CA:FALSE"},
                             {NID_key_usage, "critical,digitalSignature"},
                             {NID_ext_key_usage, "serverAuth"},
                             {NID_subject_key_identifier, "hash"},
                             {NID_authority_key_identifier, "keyid:always"},
                             {NID_subject_alt_name, san}});
    write_cert(ca.get(), ca_file());
    write_cert(server.get(), cert_file());
    write_key(server_key.get(), key_file());
  }

  std::string ca_file() const { return (dir_ / "ca.pem").string(); }
  std::string cert_file() const { return (dir_ / "server.pem").string(); }
  std::string key_file() const { return (dir_ / "server.key").string(); }

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
  };
  using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
  using Cert = std::unique_ptr<X509, CertFree>;
  struct Ext {
    int nid;
    std::string value;
  };

  static Cert make_cert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const std::string& cn, long serial,
                        const std::vector<Ext>& exts) {
    Cert cert(X509_new());
    // X.509 versions are encoded from zero: 2 means v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago to a day ahead, 25 hours in all; the backdating tolerates small clock
    // differences.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                               0);
    // The subject has to be filled in before this point, since a self-signed certificate copies
    // its own subject as issuer.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    for (const auto& e : exts) {
      X509V3_CTX ctx;
      // The context supplies the keys behind the computed values: "hash" digests the subject's
      // public key, already set above, and "keyid:always" copies the signer's key identifier,
      // which the root therefore has to carry.
      X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, e.nid, e.value.c_str());
      if (!ext) throw std::runtime_error("extension " + e.value);
      X509_add_ext(cert.get(), ext, -1);
      // X509_add_ext stores a copy, so this one is still ours to free.
      X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers every field and extension set above.
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) throw std::runtime_error("signature");
    return cert;
  }

  static void write_cert(X509* cert, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || PEM_write_X509(f, cert) != 1) throw std::runtime_error("write " + path);
    std::fclose(f);
  }
  static void write_key(EVP_PKEY* key, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // With no cipher and no passphrase the key is written unencrypted, so a server can load it
    // without a prompt.
    if (!f || PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
      throw std::runtime_error("write " + path);
    std::fclose(f);
  }

  std::filesystem::path dir_;
};

}  // namespace qv::fakes
