// Certificates for the tests' TLS peers, made with the openssl tool in a
// directory of their own: a CA; a server certificate it signed for IP
// 127.0.0.1 (the right one), one it signed for another host name, and a
// self-signed one; each with its key and SHA-1 fingerprint.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace testing_support {

class TestCerts {
 public:
  enum Which { Right, OtherHost, SelfSigned };

  TestCerts() : dir_("brivola-certs") {
    const std::string d = dir_.path();
    const std::string key = "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out ";
    std::string script = "cd '" + d + "' && " + key + "ca.key && openssl req -x509 -new -key ca.key -out ca.pem " +
                         "-days 2 -subj /CN=brivola-test-ca";
    const auto signed_cert = [&](const char* name, const char* san) {
      return std::string(" && ") + key + name + ".key && openssl req -new -key " + name + ".key -out " + name +
             ".csr -subj /CN=" + name + " && printf 'subjectAltName=" + san + "\\nextendedKeyUsage=serverAuth\\n' >" +
             name + ".ext && openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out " +
             name + ".pem -days 2 -extfile " + name + ".ext";
    };
    script += signed_cert("right", "IP:127.0.0.1");
    script += signed_cert("other", "DNS:other.example.org");
    script += " && " + key + "self.key && openssl req -x509 -new -key self.key -out self.pem -days 2 " +
              "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1";
    for (const char* name : {"right", "other", "self"})
      script += std::string(" && openssl x509 -in ") + name + ".pem -noout -fingerprint -sha1 | sed 's/.*=//' >" +
                name + ".fp";
    ok_ = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
  }

  bool ok() const { return ok_; }
  std::string ca() const { return dir_ / "ca.pem"; }
  std::string cert(Which w) const { return dir_ / (base(w) + ".pem"); }
  std::string key(Which w) const { return dir_ / (base(w) + ".key"); }
  // "AB:CD:..." as openssl prints it.
  std::string fingerprint(Which w) const {
    std::string fp;
    std::ifstream(dir_ / (base(w) + ".fp")) >> fp;
    return fp;
  }

 private:
  static std::string base(Which w) { return w == Right ? "right" : w == OtherHost ? "other" : "self"; }
  TempDir dir_;
  bool ok_ = false;
};

}  // namespace testing_support
