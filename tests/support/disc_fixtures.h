// Disc fixtures for tests: files written into a folder, and ISO 9660 images
// made from a folder with xorriso.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

namespace lumi::test {

// Writes `bytes` to root/relative, creating the folders on the way.
inline void WriteDiscFile(const std::string& root, const std::string& relative, const std::string& bytes = "") {
  const std::string path = root + "/" + relative;
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool HaveXorriso() { return system("command -v xorriso >/dev/null 2>&1") == 0; }

// Names: "plain" ISO 9660 only (upper-case names with ";1"), "joliet",
// "rockridge". False when xorriso fails.
inline bool MakeIsoImage(const std::string& folder, const std::string& image, const std::string& names,
                         const std::string& volume_id = "LUMITEST") {
  std::string options;
  if (names == "joliet") options = "-J";
  else if (names == "rockridge") options = "-R";
  const std::string command = "xorriso -as mkisofs -quiet " + options + " -V '" + volume_id + "' -o '" + image +
                              "' '" + folder + "' >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

}  // namespace lumi::test
