// Release fixtures for the updater tests: minisign key pairs and signatures made by the minisign
// command, a test certificate authority and server certificate made by openssl, and the test
// HTTPS server (release_server.py) as a child process on a free loopback port.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "util/process.hpp"

namespace tolvex::testing {

namespace fs = std::filesystem;

// Runs a fixture tool and fails the test when it does not succeed.
inline void run_tool(const std::string& program, const std::vector<std::string>& args) {
  auto r = process::run_captured(program, args);
  ASSERT_TRUE(r.ok()) << program << ": " << r.error();
  ASSERT_EQ(r->exit_code, 0) << program << ": " << r->stderr_bytes << r->stdout_bytes;
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                              text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(len);
  return out;
}

// The lines of a minisign file, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A signature (base64 of the .minisig file) whose line `index` is replaced by `line`.
inline std::string with_signature_line(const std::string& signature, std::size_t index,
                                       const std::string& line) {
  std::vector<std::string> lines = lines_of(unbase64(signature));
  lines.at(index) = line;
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return base64(text);
}

struct SigningKey {
  fs::path secret_file;
  std::string public_key;  // base64 of the .pub file, the form the build settings carry
  std::string key_id;      // as minisign's public-key comment names it
};

inline SigningKey make_signing_key(const fs::path& dir, const std::string& name) {
  SigningKey key{dir / (name + ".key"), "", ""};
  fs::path pub = dir / (name + ".pub");
  run_tool("minisign", {"-G", "-W", "-p", pub.string(), "-s", key.secret_file.string()});
  std::string text = read_file(pub);
  key.public_key = base64(text);
  const std::string prefix = "untrusted comment: minisign public key ";
  if (text.starts_with(prefix)) {
    // minisign prints the id without leading zeros; the updater always shows 16 digits.
    std::string id = text.substr(prefix.size(), text.find('\n') - prefix.size());
    key.key_id = std::string(16 - std::min<std::size_t>(id.size(), 16), '0') + id;
  }
  return key;
}

// The base64 text of the .minisig file that minisign writes for `file`.
inline std::string sign_file(const SigningKey& key, const fs::path& file, bool legacy,
                             const std::string& trusted_comment = "tolvex test release") {
  fs::path sig = file.string() + ".minisig";
  std::vector<std::string> args{"-S",         "-s", key.secret_file.string(), "-m", file.string(), "-x",
                                sig.string(), "-t", trusted_comment};
  if (legacy) args.push_back("-l");
  run_tool("minisign", args);
  return base64(read_file(sig));
}

// A certificate authority made for the test and a server certificate it signed for 127.0.0.1.
struct TestCa {
  fs::path ca_file, server_cert, server_key;
};

inline TestCa make_test_ca(const fs::path& dir) {
  TestCa ca{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  fs::path ca_key = dir / "ca.key", csr = dir / "server.csr", ext = dir / "server.ext";
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> args{"req", "-x509"};
  args.insert(args.end(), ec.begin(), ec.end());
  args.insert(args.end(), {"-keyout", ca_key.string(), "-out", ca.ca_file.string(), "-days", "2", "-subj",
                           "/CN=Tolvex Test CA"});
  run_tool("openssl", args);
  args = {"req"};
  args.insert(args.end(), ec.begin(), ec.end());
  args.insert(args.end(),
              {"-keyout", ca.server_key.string(), "-out", csr.string(), "-subj", "/CN=127.0.0.1"});
  run_tool("openssl", args);
  write_file(ext, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  run_tool("openssl",
           {"x509", "-req", "-in", csr.string(), "-CA", ca.ca_file.string(), "-CAkey", ca_key.string(),
            "-set_serial", "2", "-days", "2", "-extfile", ext.string(), "-out", ca.server_cert.string()});
  return ca;
}

// The test HTTPS server serving `root`; killed and reaped when it goes.
class ReleaseServer {
 public:
  ReleaseServer(const fs::path& root, const TestCa& ca)
      : server_("/usr/bin/python3",
                {std::string(TOLVEX_SOURCE_DIR) + "/tests/framework/updater/release_server.py", "--root",
                 root.string(), "--cert", ca.server_cert.string(), "--key", ca.server_key.string()}) {
    // The server's first line of output is the port it listens on.
    std::optional<std::string> line = server_.read_line(std::chrono::seconds(20));
    port_ = line ? std::atoi(line->c_str()) : 0;
    EXPECT_GT(port_, 0) << "the release server did not start: " << server_.output();
  }

  int port() const { return port_; }
  // "https://127.0.0.1:{port}{path}".
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  Child server_;
  int port_ = 0;
};

}  // namespace tolvex::testing

namespace tolvex::testing {

// Everything a release needs, made once per test suite: a test CA and the HTTPS server, the
// release key and another key, and a new "tolvex" 1.0.10 (a shell script padded past several
// download chunks) with its signatures, signed as "tolvex 1.0.10".
struct ReleaseSite {
  TempDir dir;
  TestCa ca = make_test_ca(dir.path());
  SigningKey key = make_signing_key(dir.path(), "release");
  SigningKey other_key = make_signing_key(dir.path(), "other");
  fs::path root = dir / "www";
  std::string release_bytes;
  std::string legacy_signature, prehashed_signature;
  std::unique_ptr<ReleaseServer> server;

  ReleaseSite() {
    fs::create_directories(root);
    release_bytes = "#!/bin/sh\necho 'tolvex 1.0.10'\nexit 0\n";
    while (release_bytes.size() < 300000) release_bytes += "# padding so that the download comes in pieces\n";
    write_file(root / "release", release_bytes);
    legacy_signature = sign_file(key, root / "release", true, "tolvex 1.0.10");
    prehashed_signature = sign_file(key, root / "release", false, "tolvex 1.0.10");
    server = std::make_unique<ReleaseServer>(root, ca);
  }

  // Writes a feed file into the served folder and returns its address.
  std::string feed(const std::string& name, const std::string& text) {
    write_file(root / name, text);
    return server->url("/files/" + name);
  }
  std::string feed_for(const std::string& name, const std::string& version, const std::string& url,
                       const std::string& signature) {
    return feed(
        name,
        R"({"version":")" + version +
            R"(","notes":"Faster presses.","pubDate":"2025-03-01T12:00:00Z","platforms":{"linux-x86_64":{"url":")" +
            url + R"(","signature":")" + signature + R"("}}})");
  }
};

// A copy of a small real executable in a folder of its own, standing in for the running program.
struct InstalledProgram {
  TempDir dir;
  fs::path executable = dir / "tolvex";
  std::string original;

  InstalledProgram() {
    fs::copy_file("/bin/true", executable);
    original = read_file(executable);
  }
  // Names in the program's folder: only "tolvex" unless a download was left behind.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  ::testing::AssertionResult untouched() const {
    if (read_file(executable) != original) return ::testing::AssertionFailure() << "the executable changed";
    if (folder() != std::vector<std::string>{"tolvex"})
      return ::testing::AssertionFailure() << "the folder holds " << folder().size() << " entries";
    return ::testing::AssertionSuccess();
  }
};

}  // namespace tolvex::testing
