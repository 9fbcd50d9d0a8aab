// Build tool: compresses every file of a web build folder into a C++ source holding the sorted
// asset table and the SHA-256 hashes of its script files. The brotli and gzip copies that the web
// build writes beside its files for the LAN server ("x.js.br", "x.js.gz") are left out: the window
// is served the files themselves.
//   embed_assets <web folder> <output.cpp> <namespace> <table name> [<depfile>]
// The depfile names every file embedded and every folder of the web build, so the build runs the
// tool again when a file changes, comes or goes, and only then. Exit status 1 with a message on
// any failure; the output is written only when complete, and left untouched when it would not
// change (so nothing is compiled again for a web build that came out the same).
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;  // "/" + path relative to the folder, with "/" separators
  std::string bytes;
};

bool read_all(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

std::string compress(const std::string& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = 16;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

std::string script_hash(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// A ".br" or ".gz" file whose plain file lies beside it in the same build.
bool is_compressed_copy(const fs::path& path) {
  std::string ext = path.extension().string();
  if (ext != ".br" && ext != ".gz") return false;
  std::error_code ec;
  fs::path plain = path;
  plain.replace_extension();
  return fs::is_regular_file(plain, ec);
}

bool is_script(const std::string& key) {
  return key.ends_with(".js") || key.ends_with(".mjs");
}

// A C++ string literal of any bytes: octal escapes for everything outside plain ASCII, split so
// that no escape runs into the next character.
std::string literal(const std::string& key) {
  std::string out = "\"";
  for (unsigned char c : key) {
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A path as a depfile (Makefile syntax) spells it.
std::string depfile_path(const fs::path& path) {
  std::string out;
  for (char c : path.string()) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

bool same_content(const fs::path& path, const std::string& text) {
  std::string old;
  return read_all(path, old) && old == text;
}

bool write_file(const fs::path& path, const std::string& text) {
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) {
      std::cerr << "embed_assets: cannot write " << temp << "\n";
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    std::cerr << "embed_assets: cannot write " << path << ": " << ec.message() << "\n";
    return false;
  }
  return true;
}

// "<output>: <every embedded file> <the folder and every folder below it>".
std::string depfile_text(const fs::path& output, const fs::path& root, const std::vector<fs::path>& files) {
  std::string text = depfile_path(output) + ":";
  auto add = [&text](const fs::path& path) { text += " \\\n  " + depfile_path(path); };
  for (const auto& file : files) add(file);
  add(root);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory()) add(it->path());
  }
  return text + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::cerr << "usage: embed_assets <web folder> <output.cpp> <namespace> <table name> [<depfile>]\n";
    return 1;
  }
  fs::path root = argv[1];
  fs::path output = argv[2];
  std::string ns = argv[3];
  std::string table = argv[4];
  if (sodium_init() < 0) return 1;

  std::vector<File> files;
  std::error_code ec;
  // The window opens index.html; a build without it would show nothing.
  if (!fs::is_regular_file(root / "index.html", ec)) {
    std::cerr << "embed_assets: " << root.string() << " holds no index.html: build the web application first "
              << "(make web, or npm run build in web/), or point TOLVEX_WEB_ASSETS_DIR at a web build\n";
    return 1;
  }
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || is_compressed_copy(it->path())) continue;
    File file;
    file.key = "/" + fs::relative(it->path(), root).generic_string();
    if (!read_all(it->path(), file.bytes)) {
      std::cerr << "embed_assets: cannot read " << it->path() << "\n";
      return 1;
    }
    files.push_back(std::move(file));
  }
  if (ec) {
    std::cerr << "embed_assets: cannot list " << root << ": " << ec.message() << "\n";
    return 1;
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  std::ostringstream out;
  out << "// Generated by embed_assets from the web build folder; do not edit.\n"
      << "#include \"framework/assets.hpp\"\n\nnamespace " << ns << " {\n\nnamespace {\n\n";
  std::size_t raw_total = 0, packed_total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string packed = compress(files[i].bytes);
    if (packed.empty()) {
      std::cerr << "embed_assets: cannot compress " << files[i].key << "\n";
      return 1;
    }
    raw_total += files[i].bytes.size();
    packed_total += packed.size();
    out << "// " << literal(files[i].key) << ": " << files[i].bytes.size() << " bytes\n"
        << "const unsigned char asset" << i << "[] = {";
    for (std::size_t j = 0; j < packed.size(); ++j) {
      if (j % 24 == 0) out << "\n ";
      out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(packed[j])) << ',';
    }
    out << "\n};\n\n";
  }
  out << "const tolvex::framework::AssetEntry entries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i)
    out << "    {" << literal(files[i].key) << ", asset" << i << ", sizeof asset" << i << "},\n";
  if (files.empty()) out << "    {\"\", nullptr, 0},\n";
  out << "};\n\nconst tolvex::framework::ScriptHash script_hashes[] = {\n";
  std::size_t scripts = 0;
  for (const auto& file : files) {
    if (!is_script(file.key)) continue;
    out << "    {" << literal(file.key) << ", \"" << script_hash(file.bytes) << "\"},\n";
    ++scripts;
  }
  if (scripts == 0) out << "    {\"\", \"\"},\n";
  out << "};\n\n}  // namespace\n\n"
      << "extern const tolvex::framework::AssetTable " << table << ";\n"
      << "const tolvex::framework::AssetTable " << table << "{\n"
      << "    std::span<const tolvex::framework::AssetEntry>(entries, " << files.size() << "),\n"
      << "    std::span<const tolvex::framework::ScriptHash>(script_hashes, " << scripts << ")};\n\n"
      << "}  // namespace " << ns << "\n";

  if (!same_content(output, out.str()) && !write_file(output, out.str())) return 1;
  if (argc == 6) {
    std::vector<fs::path> paths;
    paths.reserve(files.size());
    for (const auto& file : files) paths.push_back(root / file.key.substr(1));
    if (!write_file(argv[5], depfile_text(output, root, paths))) return 1;
  }
  std::cout << "embed_assets: " << files.size() << " files, " << packed_total << " of " << raw_total
            << " bytes\n";
  return 0;
}
