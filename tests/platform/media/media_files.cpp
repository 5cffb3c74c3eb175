/*
 * Makes a fixture the first time its kind is asked for and remembers the path, so later calls for
 * that kind return without running ffmpeg again. The text kind is written directly; the others
 * take a file name and encoder arguments from a table and share one ffmpeg command line.
 */
#include "media_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "support/test_support.h"

namespace lumi::test {

std::string MediaFixture(const std::string& kind) {
  static std::map<std::string, std::string> made;
  auto it = made.find(kind);
  if (it != made.end()) return it->second;
  static const std::map<std::string, std::pair<std::string, std::string>> recipes = {
      {"mpeg1", {"a.mpg", "-c:v mpeg1video -c:a mp2 -f mpeg"}},
      {"mpeg2", {"b.mpg", "-c:v mpeg2video -c:a mp2 -f vob"}},
      {"avi", {"c.avi", "-c:v mjpeg -c:a pcm_s16le -f avi"}},
      {"asf", {"d.asf", "-c:v wmv2 -c:a wmav2 -f asf"}},
      {"m1v", {"e.m1v", "-an -c:v mpeg1video -f mpeg1video"}},
      {"mp2", {"f.mp2", "-vn -c:a mp2 -f mp2"}},
      {"mpeg2-video", {"g.mpg", "-an -c:v mpeg2video -f vob"}},
      {"mpeg2-audio", {"h.mpg", "-vn -c:a mp2 -f vob"}},
  };
  const std::string folder = TestRoot() + "/media";
  std::system(("mkdir -p '" + folder + "'").c_str());
  std::string path;
  if (kind == "text") {
    path = folder + "/notes.mpg";
    WriteFile(path, "These are plain words in a file that pretends to be a movie.\n");
  } else {
    // at() throws std::out_of_range for a kind that is not in the table, so a new kind needs its
    // recipe first.
    const auto& [name, args] = recipes.at(kind);
    path = folder + "/" + name;
    // Both a picture and a tone are generated as inputs; -an or -vn in a recipe leaves one out.
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=2:size=64x48:rate=25 "
        "-f lavfi -i sine=duration=2:sample_rate=44100 " + args + " '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  made[kind] = path;
  return path;
}

}  // namespace lumi::test
